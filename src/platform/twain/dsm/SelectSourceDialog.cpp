/*
 * Runs a modal dialog that lists source names and returns the chosen row, or -1. The caller's look
 * function supplies the names, once before the dialog opens and then from a timer until it reports
 * that the search is over. Both paths go through one lambda that rebuilds the list while keeping
 * the person's pick.
 */
#include "platform/twain/dsm/SelectSourceDialog.h"

#include "platform/twain/dsm/DsmTestDrive.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dsm
{

namespace
{

constexpr int kLookAgainMs = 50;

} // namespace

int ChooseFromList(const std::function<SourceChoices()>& look)
{
    QDialog dialog;
    dialog.setObjectName(testdrive::kSelectSourceDialog);
    dialog.setWindowTitle("Select Source");
    // The dialog owns this layout, so the widgets and the nested button row added to it are
    // deleted with the dialog.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Sources:"));
    auto* list = new QListWidget;
    list->setObjectName(testdrive::kSourceList);
    layout->addWidget(list);
    auto* searching = new QLabel("Looking for scanners...");
    searching->setObjectName(testdrive::kSearchingText);
    layout->addWidget(searching);
    auto* note = new QLabel;
    note->setObjectName(testdrive::kSourceNote);
    note->setWordWrap(true);
    layout->addWidget(note);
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

    // The row the dialog selected itself: a different one is the person's pick, kept
    // by its name when the rows change.
    int selectedByUs = -1;
    // With A, B and row 0 preselected, a click on B followed by new names C, A, B moves the
    // selection to row 2. selectedByUs then becomes -1, so B still counts as picked at the next
    // rebuild.
    auto show = [&](const SourceChoices& choices) {
        const QString picked = list->currentRow() >= 0 && list->currentRow() != selectedByUs
                                   ? list->currentItem()->text()
                                   : QString();
        list->clear();
        for (const std::string& name : choices.names)
        {
            list->addItem(QString::fromStdString(name));
        }
        // An out-of-range current falls back to the first row.
        int row = choices.current >= 0 && choices.current < list->count() ? choices.current : 0;
        const auto same = list->findItems(picked, Qt::MatchExactly);
        if (!picked.isEmpty() && !same.isEmpty())
        {
            row = list->row(same.front());
        }
        list->setCurrentRow(row);
        selectedByUs = picked.isEmpty() || same.isEmpty() ? row : -1;
        searching->setVisible(choices.searching);
        note->setText(QString::fromStdString(choices.note));
        note->setVisible(!choices.note.empty());
        ok->setEnabled(list->count() > 0);
    };
    SourceChoices choices = look();
    show(choices);
    QTimer again;
    again.setInterval(kLookAgainMs);
    // This runs in the dialog's event loop, so a slow look would freeze the window.
    QObject::connect(&again, &QTimer::timeout, &dialog, [&] {
        SourceChoices latest = look();
        // An unchanged answer leaves the list alone; a change in current alone does not count.
        if (latest.names != choices.names || latest.searching != choices.searching || latest.note != choices.note)
        {
            choices = std::move(latest);
            show(choices);
        }
        if (!choices.searching)
        {
            again.stop();
        }
    });
    if (choices.searching)
    {
        again.start();
    }
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
    {
        return -1;
    }
    // The row indexes the names shown last, which may differ from those of the first look.
    return list->currentRow();
}

} // namespace dsm
