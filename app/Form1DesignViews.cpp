#include "app/Form1Design.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morvane {

void BuildViewInsides(Form1Design& d) {
    d.Panel13 = new QFrame(d.Brow);
    d.Panel13->setObjectName(QStringLiteral("Panel13"));
    auto* setup = new QVBoxLayout(d.Setup);
    d.database_name = new QLineEdit(d.Setup);
    d.database_name->setObjectName(QStringLiteral("database_name"));
    setup->addWidget(d.database_name);
    d.r_select = new QCheckBox(d.Setup);
    d.r_select->setObjectName(QStringLiteral("r_select"));
    setup->addWidget(d.r_select);
    d.title_select = new QCheckBox(d.Setup);
    d.title_select->setObjectName(QStringLiteral("title_select"));
    setup->addWidget(d.title_select);
    d.title_text = new QLineEdit(d.Setup);
    d.title_text->setObjectName(QStringLiteral("title_text"));
    setup->addWidget(d.title_text);
    d.style_name = new QComboBox(d.Setup);
    d.style_name->setObjectName(QStringLiteral("style_name"));
    d.style_name->setEditable(true);
    setup->addWidget(d.style_name);
}

}  // namespace morvane
