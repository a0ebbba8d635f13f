// The source's own window: the settings the device offers, Scan (or Add Files for the
// Image Files source), Cancel and Close, a progress bar, the thumbnails of the pages
// delivered and the fault of the last batch. It only shows and asks; the source runs
// the batches. Object names: DsmTestDrive.h. User-interface thread.
#pragma once

#include "platform/twain/dsm/ScanSettings.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace dsm
{

class SourceWindow : public QWidget
{
public:
    struct Actions
    {
        std::function<void(const ScanSettings& settings)> scan;
        std::function<void(const QStringList& files)> files;
        std::function<void()> cancel;
        std::function<void()> close;
    };

    // With an offer: a device's window; without: the Image Files source's window.
    SourceWindow(const QString& title, const std::optional<DeviceOffer>& offer, Actions actions);

    void BatchStarted();
    void Progress(int pageNumber, int percent);
    void AddPage(const QImage& thumbnail);
    // Empty text: the batch ended normally (or was cancelled).
    void BatchFinished(const QString& faultText, int pages, bool cancelled);

    ScanSettings CurrentSettings() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ChooseFiles();
    void ShowFault(const QString& text);

    std::optional<DeviceOffer> m_offer;
    Actions m_actions;
    QComboBox* m_mode = nullptr;
    QComboBox* m_resolution = nullptr;
    QComboBox* m_paperSource = nullptr;
    QComboBox* m_area = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_thumbnails = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_fault = nullptr;
};

} // namespace dsm
