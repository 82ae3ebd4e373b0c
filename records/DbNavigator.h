#pragma once
// The record navigator of the browse view: four buttons that move the browse
// query to its first, previous, next and last record. The widget only reports
// the clicks; whoever owns the query moves it.

#include <QWidget>

class QPushButton;

namespace morvane {

class DbNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DbNavigator(QWidget* parent = nullptr);

    // Buttons, with the objectNames "navFirst", "navPrior", "navNext", "navLast".
    QPushButton* firstButton() const { return first_; }
    QPushButton* priorButton() const { return prior_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* lastButton() const { return last_; }

    // Enables first/prior unless at the first record, next/last unless at the
    // last; an empty result (both true) disables all four.
    void setPosition(bool atFirst, bool atLast);

signals:
    void firstClicked();
    void priorClicked();
    void nextClicked();
    void lastClicked();

private:
    QPushButton* first_;
    QPushButton* prior_;
    QPushButton* next_;
    QPushButton* last_;
};

}  // namespace morvane
