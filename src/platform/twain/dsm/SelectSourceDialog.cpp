/*
 * Fills a modal dialog from the names and returns the row chosen in it, which is also the index
 * into the caller's vector, since the list keeps the order it was filled in.
 */
#include "platform/twain/dsm/SelectSourceDialog.h"

#include "platform/twain/dsm/DsmTestDrive.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dsm
{

int ChooseFromList(const std::vector<std::string>& names, int current)
{
    QDialog dialog;
    dialog.setObjectName(testdrive::kSelectSourceDialog);
    dialog.setWindowTitle("Select Source");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Sources:"));
    auto* list = new QListWidget;
    list->setObjectName(testdrive::kSourceList);
    for (const std::string& name : names)
    {
        list->addItem(QString::fromStdString(name));
    }
    // A row out of range falls back to the first: of three names, 3 and -1 both select row 0. An
    // empty list has no row 0, so currentRow() stays -1.
    list->setCurrentRow(current >= 0 && current < list->count() ? current : 0);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK");
    ok->setObjectName(testdrive::kOkButton);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName(testdrive::kCancelButton);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    ok->setEnabled(list->count() > 0);
    // Escape and the close box also end as rejected; the row test keeps an accept without a
    // selection from counting as a choice.
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
    {
        return -1;
    }
    return list->currentRow();
}

} // namespace dsm
