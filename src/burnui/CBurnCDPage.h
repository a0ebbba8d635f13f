// The wizard's fourth page: writes the project folder to a disc. The person picks a
// recorder and presses Burn; a first worker lists the drives, looks whether the disc
// already holds files (asking to erase it, or ejecting it), and starts a second worker
// that runs the write. Both run the burn engine in-process; progress, phase texts and
// the end reach the page as WM_BURN_NOTIFY. "Avoid Burn" goes on without burning;
// "Change Layout" shows the project folder in the file manager.
//
// A project larger than the disc is written as a set of discs (burn/DiscSetPlan.h): the
// page plans the set before the write, says how many discs it needs and asks before it
// starts, then runs the engine once per disc (--disc K --of N). Before each further disc
// of an optical drive it asks for the next blank disc; the virtual recorder files the
// discs one after the other without asking. The project file records the set and the
// discs written (project/ProjectStore.h), so that a later Burn goes on with the next
// disc; a project changed since is planned anew.
//
// The virtual recorder's medium is chosen on the page too; the medium a burn is started
// on (that of the chosen recorder) becomes the disc in hand (state/DiscInHand.h).
//
// Handlers run on the user-interface thread; PrepareBurnThread and WriteThread are the
// workers' functions. Only one run is in progress at a time in the process
// (BurnRunGate); closing the wizard during a run asks the engine to stop and waits
// until the workers have ended, so no image is left half-written.
#pragma once

#include "burnui/CStatusLine.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "platform/ui/qt/CPropertyPageEx.h"

#include <cstdint>
#include <string>

// The first worker's report when it ends without starting a write, sent to the page:
// wParam kPreparedNoWrite after an eject (Cancel in the question) or while the wizard
// closes, kPreparedNoRecorder when the chosen recorder was not in the drive list.
inline constexpr UINT WM_BURN_PREPARED = WM_USER + 4;
inline constexpr WPARAM kPreparedNoWrite = 0;
inline constexpr WPARAM kPreparedNoRecorder = 1;

inline constexpr const char* kNoDrivesMessage =
    "GetAvailableDrivesEx() returned no available devices.";
inline constexpr const char* kNoDevicesMessage = "The number of available devices is 0.";
inline constexpr const char* kDiscHasFilesMessage =
    "There are some files on your CD.\nIf you want to format it click on Retry\nif not, click "
    "on Cancel, eject the CD and\nclick on Burn button again.";
inline constexpr const char* kRecorderNotFoundStatus = "The recorder was not found: ";
// Followed by the settings file's path.
inline constexpr const char* kMediumNotKeptMessage =
    "The virtual recorder's disc could not be changed: its setting cannot be written to ";

class CBurnCDPage : public CPropertyPageEx
{
public:
    CBurnCDPage();
    ~CBurnCDPage() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // Fills the recorder box with the recorders for CD-RW media, the library's own
    // "Image Recorder" left out; with none, disables Burn and says why in a box.
    void FillDriveCombo();

    // The first worker (no parameter): list the drives, find the recorder's letter,
    // plan the project for the disc in it (a document larger than the disc is refused;
    // a set is asked for), check the disc, erase or eject it, start WriteThread.
    // Returns 0.
    static UINT PrepareBurnThread(void* pParam);
    // The second worker: its parameter is the address of g_bSimulate. Runs the write (of
    // a set: each disc not written yet, recorded in the project file as it is written),
    // then tells the page that the write ended. Returns the write's EXITCODE.
    static UINT WriteThread(void* pParam);
    // True when the disc in drive `letter` holds at least one file or folder in its root.
    static BOOL DiscHasFiles(char letter);

    LRESULT OnBurnNotify(WPARAM wParam, LPARAM lParam);

    CComboBox m_cbSpeed;
    CProgressCtrl m_burnProgress;
    CComboBox m_cbDrive;
    // The medium the virtual recorder holds (platform/media/VirtualMedia.h), in the
    // table's order; a choice is kept across runs at once.
    CComboBox m_cbVirtualMedium;
    int m_bSimulate = 0;
    std::string m_strStatus;

private:
    // Shows m_strStatus (with the other members) in the controls.
    void ShowStatus();

    void OnBurn();
    void OnAvoidBurn();
    void OnChangeLayout();
    void OnVirtualMediumChosen();
    LRESULT OnBurnPrepared(WPARAM wParam);

    // Control 1026, which shows m_strStatus.
    CStatusLine m_statusLine;
    // Burn (when a recorder is listed), Avoid Burn and the virtual recorder's medium.
    void EnableBurnButtons(BOOL enable);
    // Asks a run in progress to stop and waits until its workers have ended, handling
    // their messages meanwhile.
    void EndRunAndWait();
};

// "This project needs N discs of MEDIUM." (`limitedBlocks` non-zero: discs of at most
// that many blocks on MEDIUM, by the virtual recorder's setting).
std::string SetNeedsText(std::size_t count, const std::string& medium, std::uint64_t limitedBlocks);
// The question before disc `disc` of `count` on an optical drive.
std::string InsertDiscText(std::size_t disc, std::size_t count, const std::string& recorder);
// The status after a set's run stopped before disc `next` of `count`.
std::string SetStoppedText(std::size_t next, std::size_t count);

// What "Change Layout" says when no file manager could show the project folder.
std::string ChangeLayoutFailedText(const std::string& folder);
