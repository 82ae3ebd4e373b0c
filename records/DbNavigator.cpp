/*
 * Lays the four buttons out in one tight row, re-emits each click as the widget's matching signal,
 * and leaves their enabled state to setPosition.
 */
#include "records/DbNavigator.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace morvane {

namespace {

QPushButton* navButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& glyph) {
    auto* b = new QPushButton(glyph, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Fixed at 30 by 24 pixels, so the row keeps its size whatever width the layout offers.
    b->setFixedSize(30, 24);
    // No focus, so a click leaves keyboard focus where it was, such as on the grid.
    b->setFocusPolicy(Qt::NoFocus);
    row->addWidget(b);
    return b;
}

}  // namespace

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    first_ = navButton(this, row, "navFirst", QStringLiteral("|◀"));
    prior_ = navButton(this, row, "navPrior", QStringLiteral("◀"));
    next_ = navButton(this, row, "navNext", QStringLiteral("▶"));
    last_ = navButton(this, row, "navLast", QStringLiteral("▶|"));
    // Signal-to-signal connections: the click is passed on unchanged, and nothing here moves a
    // query.
    connect(first_, &QPushButton::clicked, this, &DbNavigator::firstClicked);
    connect(prior_, &QPushButton::clicked, this, &DbNavigator::priorClicked);
    connect(next_, &QPushButton::clicked, this, &DbNavigator::nextClicked);
    connect(last_, &QPushButton::clicked, this, &DbNavigator::lastClicked);
}

void DbNavigator::setPosition(bool atFirst, bool atLast) {
    first_->setEnabled(!atFirst);
    prior_->setEnabled(!atFirst);
    next_->setEnabled(!atLast);
    last_->setEnabled(!atLast);
}

}  // namespace morvane
