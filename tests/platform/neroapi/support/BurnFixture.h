// A library session for burn tests: items built by hand, a user-dialog callback that
// answers from a table and records the questions, a progress record that records every
// callback (and can ask to abort), and a reader of written images (libisofs).
#pragma once

#include "DiscImagesFixture.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ImageEntry
{
    bool isDirectory = false;
    std::int64_t size = 0;
    std::time_t mtime = 0;
    std::string content; // a file's bytes
};

// Which of an image's trees to read.
enum class ImageView
{
    Iso,       // ISO 9660 names only
    Joliet,    // Joliet names
    RockRidge, // Rock Ridge names
};

struct ImageTree
{
    bool readable = false;
    std::string volumeId;
    std::map<std::string, ImageEntry> entries; // "/Sub/file.pdf" → entry
};

// Reads an image's tree. Call it inside the library session (libisofs is ready then).
ImageTree ReadImage(const std::filesystem::path& image, ImageView view);

class BurnFixture : public DiscImagesFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A file under the test's source folder with this content; returns its path.
    std::filesystem::path Source(const std::string& relative, const std::string& content);

    // Items the way the engine builds them: names and paths of 252 characters or more in
    // separately allocated long copies, which the fixture releases.
    NeroIsoItem* FileItem(const std::string& name, const std::filesystem::path& source,
                          const NeroItemDate* date = nullptr);
    NeroIsoItem* FolderItem(const std::string& name, std::vector<NeroIsoItem*> children,
                            const NeroItemDate* date = nullptr);
    static NeroIsoItem* Chain(std::vector<NeroIsoItem*> items);
    // Releases a tree the fixture made (long copies, then the records).
    void FreeTree(NeroIsoItem* list);

    NeroIsoTrack* MakeTrack(NeroIsoItem* root, const std::string& volume,
                            std::uint32_t flags = NCITEF_USE_JOLIET);

    // NeroBurn of an ISO compilation (null track allowed) with the recording progress.
    std::int32_t BurnIso(NeroDeviceHandle device, NeroIsoTrack* track, std::uint32_t flags);
    std::int32_t BurnImage(NeroDeviceHandle device, const std::string& image, std::uint32_t flags);

    // Files in the drive folder other than the disc and the drive's lock (temporary
    // files left behind).
    std::vector<std::string> DriveLeftovers() const;

    // The user-dialog table: question → answer (unlisted questions answer 0), and the
    // questions asked, in order, with the data of question 13.
    std::map<std::int32_t, std::int32_t> m_answers;
    std::vector<std::int32_t> m_asked;
    std::vector<std::int32_t> m_overburnData;
    std::string m_imageName; // the answer to question 20

    // What the progress record received.
    std::vector<int> m_percents;
    std::vector<int> m_phases;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_logs;
    std::vector<int> m_abortStates;
    int m_abortAtPercent = -1; // answer "stop" from this percentage on
    // Called when a major phase arrives (a test may change files then).
    std::map<int, std::function<void()>> m_onPhase;

    NeroProgress* m_progress = nullptr;
    std::filesystem::path m_sources;

private:
    static std::int32_t OnQuestion(void* userData, std::int32_t question, void* data);
    static NEROAPI_BOOL OnProgress(void* userData, std::uint32_t percent);
    static void OnLog(void* userData, std::int32_t kind, const char* text);
    static void OnPhase(void* userData, const char* text);
    static void OnDisableAbort(void* userData, NEROAPI_BOOL possible);
    static void OnMajorPhase(void* userData, std::int32_t phase, void* reserved);

    std::vector<char*> m_longCopies;
};

// The major phases of a write that was verified and passed.
inline const std::vector<int> kVerifiedWritePhases = {
    NERO_PHASE_PREPARE_CD, NERO_PHASE_DONE_PREPARE_CD,    NERO_PHASE_START_WRITE,
    NERO_PHASE_DONE_WRITE, NERO_PHASE_VERIFY_COMPILATION, NERO_PHASE_VERIFY_END_OK};

// Runs "xorriso -md5 on -indev IMAGE -check_md5 FAILURE --"; true when it reports that
// the session matches its recorded checksum. `output` receives what it printed.
bool XorrisoMd5Matches(const std::filesystem::path& image, std::string* output = nullptr);

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// A date record for a local time.
NeroItemDate LocalDate(int year, int month, int day, int hour, int minute, int second);
