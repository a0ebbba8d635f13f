/*
 * Shows one of two windows, chosen by whether an offer was given: scan settings for a device, or a
 * file picker for image files. Clicks go out through the Actions callbacks, and the owner answers
 * with BatchStarted, then Progress and AddPage while pages come in, then BatchFinished.
 * BatchStarted and BatchFinished form a pair that locks and unlocks the controls, so a start
 * without its finish leaves Scan disabled. The window neither runs a batch nor deletes itself.
 */
#include "platform/twain/dsm/SourceWindow.h"

#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/twain/dsm/PackedDib.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dsm
{

namespace td = testdrive;

namespace
{


QComboBox* AddBox(QFormLayout* form, const char* label, const char* name)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    form->addRow(label, box);
    return box;
}

// Hides the whole row, label included. It must run after the box is filled, since the item count
// decides.
void HideWhenEmpty(QFormLayout* form, QComboBox* box)
{
    const bool offered = box->count() > 0;
    form->setRowVisible(box, offered);
}

} // namespace

SourceWindow::SourceWindow(const QString& title, const std::optional<DeviceOffer>& offer, Actions actions)
    : m_offer(offer), m_actions(std::move(actions))
{
    setObjectName(td::kSourceWindow);
    setWindowTitle(title);
    // Source deletes the window; closing it may only hide it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    if (m_offer)
    {
        m_mode = AddBox(form, "Mode:", td::kModeBox);
        for (const ModeChoice& mode : m_offer->modes)
        {
            // Each item carries its value as data, so CurrentSettings reads the choice back
            // without relying on the label or the order of the items.
            m_mode->addItem(Label(mode.mode), static_cast<int>(mode.mode));
        }
        m_resolution = AddBox(form, "Resolution (dpi):", td::kResolutionBox);
        for (int dpi : m_offer->resolutions)
        {
            m_resolution->addItem(QString::number(dpi), dpi);
        }
        m_paperSource = AddBox(form, "Paper source:", td::kPaperSourceBox);
        for (const SourceChoice& source : m_offer->sources)
        {
            m_paperSource->addItem(Label(source.source), static_cast<int>(source.source));
        }
        m_area = AddBox(form, "Scan area:", td::kScanAreaBox);
        for (ScanArea area : m_offer->areas)
        {
            m_area->addItem(Label(area), static_cast<int>(area));
        }
        // Selects by value, not by position. In an empty box findData gives -1, which leaves
        // nothing selected, and the row is hidden just below.
        const ScanSettings defaults = DefaultSettings(*m_offer);
        m_mode->setCurrentIndex(m_mode->findData(static_cast<int>(defaults.mode)));
        m_resolution->setCurrentIndex(m_resolution->findData(defaults.resolution));
        m_paperSource->setCurrentIndex(m_paperSource->findData(static_cast<int>(defaults.source)));
        m_area->setCurrentIndex(m_area->findData(static_cast<int>(defaults.area)));
        for (QComboBox* box : {m_mode, m_resolution, m_paperSource, m_area})
        {
            HideWhenEmpty(form, box);
        }
    }
    else
    {
        auto* hint = new QLabel("Choose picture files (TIFF, PNG, JPEG or BMP); every page of a "
                                "TIFF file becomes a page of its own.");
        hint->setWordWrap(true);
        form->addRow(hint);
    }

    m_thumbnails = new QListWidget;
    m_thumbnails->setObjectName(td::kThumbnailList);
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setMovement(QListView::Static);
    // Room for three thumbnails side by side and one row of them, plus space for captions and
    // margins.
    m_thumbnails->setMinimumSize(3 * kThumbnailSide + 40, kThumbnailSide + 60);
    layout->addWidget(m_thumbnails, 1);

    m_status = new QLabel;
    m_status->setObjectName(td::kStatusText);
    layout->addWidget(m_status);
    m_fault = new QLabel;
    m_fault->setObjectName(td::kFaultText);
    m_fault->setWordWrap(true);
    m_fault->setStyleSheet("color: #a00000;");
    m_fault->setVisible(false);
    layout->addWidget(m_fault);
    m_progress = new QProgressBar;
    m_progress->setObjectName(td::kScanProgress);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    m_scan = new QPushButton(m_offer ? "Scan" : "Add Files...");
    m_scan->setObjectName(m_offer ? td::kScanButton : td::kAddFilesButton);
    m_cancel = new QPushButton("Cancel");
    m_cancel->setObjectName(td::kCancelButton);
    // Enabled only between BatchStarted and BatchFinished, when there is something to cancel.
    m_cancel->setEnabled(false);
    m_close = new QPushButton("Close");
    m_close->setObjectName(td::kCloseButton);
    buttons->addWidget(m_scan);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    m_scan->setDefault(true);

    connect(m_scan, &QPushButton::clicked, this, [this] {
        if (m_offer)
        {
            m_actions.scan(CurrentSettings());
        }
        else
        {
            ChooseFiles();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_actions.cancel(); });
    // Asks only; the window stays up until the program has the source disabled.
    connect(m_close, &QPushButton::clicked, this, [this] { m_actions.close(); });
}

// Starts from the device's defaults and overrides just the settings whose box has items. A setting
// the device does not offer therefore keeps its default instead of the 0 that an empty box's data
// would convert to.
ScanSettings SourceWindow::CurrentSettings() const
{
    ScanSettings settings = m_offer ? DefaultSettings(*m_offer) : ScanSettings{};
    if (!m_offer)
    {
        return settings;
    }
    if (m_mode->count() > 0)
    {
        settings.mode = static_cast<ColourMode>(m_mode->currentData().toInt());
    }
    if (m_resolution->count() > 0)
    {
        settings.resolution = m_resolution->currentData().toInt();
    }
    if (m_paperSource->count() > 0)
    {
        settings.source = static_cast<PaperSource>(m_paperSource->currentData().toInt());
    }
    if (m_area->count() > 0)
    {
        settings.area = static_cast<ScanArea>(m_area->currentData().toInt());
    }
    return settings;
}

// Returns at once: open() shows the dialog modal to this window without a nested event loop, and
// the choice arrives later through filesSelected. The dialog is a child, so deleting the window
// while it is up deletes it too, and no code is left waiting inside it.
void SourceWindow::ChooseFiles()
{
    auto* dialog = new QFileDialog(this, "Choose the pages");
    dialog->setObjectName(td::kImageFilesDialog);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter("Pictures (*.tif *.tiff *.png *.jpg *.jpeg *.bmp *.TIF *.TIFF *.PNG *.JPG *.JPEG *.BMP)");
    // Each call makes a new dialog; without this the closed ones would pile up until the window
    // goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (!files.isEmpty())
        {
            m_actions.files(files);
        }
    });
    dialog->open();
}

void SourceWindow::BatchStarted()
{
    // Clears the previous batch's fault, so that what is shown belongs to this one.
    ShowFault({});
    m_status->setText(m_offer ? "Scanning..." : "Reading the files...");
    m_progress->setValue(0);
    m_scan->setEnabled(false);
    m_cancel->setEnabled(true);
    // The running batch already has its settings, so the boxes are locked until it ends. They are
    // null in the Image Files window, which never creates them.
    for (QComboBox* box : {m_mode, m_resolution, m_paperSource, m_area})
    {
        if (box != nullptr)
        {
            box->setEnabled(false);
        }
    }
}

// Page numbers count from 0 here and from 1 on screen: page 0 at 40 percent shows "Scanning page
// 1..." with the bar at 40.
void SourceWindow::Progress(int pageNumber, int percent)
{
    const QString status = QString(m_offer ? "Scanning page %1..." : "Reading page %1...").arg(pageNumber + 1);
    // A label's new text costs a new layout of the window: only when it changes.
    if (m_status->text() != status)
    {
        m_status->setText(status);
    }
    m_progress->setValue(percent);
}

// Numbers the page by the items already listed: with two present the new one is "Page 3". Nothing
// here clears the list, so numbering runs on through later batches of the same window.
void SourceWindow::AddPage(const QImage& thumbnail)
{
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)),
                                     QString("Page %1").arg(m_thumbnails->count() + 1));
    item->setData(Qt::UserRole, thumbnail);
    m_thumbnails->addItem(item);
    m_thumbnails->scrollToItem(item);
}

void SourceWindow::ShowFault(const QString& text)
{
    m_fault->setText(text);
    m_fault->setVisible(!text.isEmpty());
    // A wrapped label in a window that is already up does not ask for its height by
    // itself: give it the lines it needs, so the words are never cut off.
    const int width = m_fault->width() > 50 ? m_fault->width() : m_thumbnails->width();
    // A label of 50 pixels or less is taken as not laid out yet, and the thumbnail list, which
    // fills the same column, supplies the width. Too small a width would wrap the text into many
    // more lines and ask for far too much height. Empty text sets the minimum back to 0 and gives
    // the space back.
    m_fault->setMinimumHeight(text.isEmpty() ? 0 : m_fault->heightForWidth(width));
}

// Builds the closing line from the count and the outcome: one page gives "1 page scanned.", three
// pages after a cancel give "3 pages scanned. Stopped."
void SourceWindow::BatchFinished(const QString& faultText, int pages, bool cancelled)
{
    ShowFault(faultText);
    QString status = pages == 1 ? "1 page" : QString("%1 pages").arg(pages);
    status += m_offer ? " scanned." : " read.";
    if (cancelled)
    {
        status += " Stopped.";
    }
    m_status->setText(status);
    // Fills the bar only after a normal end; after a fault or a cancel it stays where the batch
    // stopped.
    m_progress->setValue(faultText.isEmpty() && !cancelled ? 100 : m_progress->value());
    m_scan->setEnabled(true);
    m_cancel->setEnabled(false);
    for (QComboBox* box : {m_mode, m_resolution, m_paperSource, m_area})
    {
        if (box != nullptr)
        {
            box->setEnabled(true);
        }
    }
}

// Asks the source to close in both cases, but only a close from the window system is refused.
// Source::Disable hides and deletes the window without closing it, so it does not come back
// through here.
void SourceWindow::closeEvent(QCloseEvent* event)
{
    m_actions.close();
    if (event->spontaneous())
    {
        // The person's close box: the program closes the source, and so this window,
        // when it gets the source's request.
        event->ignore();
        return;
    }
    // Closed by the program or by the application quitting (which asks every window
    // and gives up when one refuses): never stand in the way.
    event->accept();
}

} // namespace dsm
