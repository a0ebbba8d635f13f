/*
 * Builds compilations through the Nero interface, burns them and reads the resulting ISO image
 * back so that a test can compare it. SetUp must run first, because it creates the progress record
 * whose callbacks append what the library reports to the fixture's member lists. Item helpers
 * produce linked records, MakeTrack turns a root item into a track, and BurnIso or BurnImage hands
 * the work to NeroBurn. ReadImage then collects paths, dates and contents through libisofs. Long
 * names stay owned by the fixture until TearDown, so items that point to them must not be used
 * after that.
 */
#include "BurnFixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <libisofs/libisofs.h>

namespace fs = std::filesystem;

namespace
{

void ReadContent(IsoFile* file, std::string& content)
{
    // If the stream cannot be opened, content stays as it was, although the caller has already
    // recorded the file's size.
    IsoStream* stream = iso_file_get_stream(file);
    if (iso_stream_open(stream) < 0)
        return;
    char buffer[65536];
    int got = 0;
    // Zero marks the end and a negative value an error; both stop the loop, and bytes read before
    // an error are kept.
    while ((got = iso_stream_read(stream, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    iso_stream_close(stream);
}

// Adds everything below dir to entries, keyed by full path. The root is passed as an empty path
// and gets no entry itself: a folder b holding x yields "/b" and "/b/x".
void Walk(IsoDir* dir, const std::string& path, std::map<std::string, ImageEntry>& entries)
{
    IsoDirIter* iter = nullptr;
    if (iso_dir_get_children(dir, &iter) < 0)
        return;
    IsoNode* node = nullptr;
    // Only 1 means that a node was delivered, so the end of the folder and an error both finish
    // the loop.
    while (iso_dir_iter_next(iter, &node) == 1)
    {
        const std::string child = path + "/" + iso_node_get_name(node);
        ImageEntry entry;
        entry.mtime = iso_node_get_mtime(node);
        if (iso_node_get_type(node) == LIBISO_DIR)
        {
            entry.isDirectory = true;
            entries[child] = entry;
            Walk(reinterpret_cast<IsoDir*>(node), child, entries);
            continue;
        }
        if (iso_node_get_type(node) == LIBISO_FILE)
        {
            auto* file = reinterpret_cast<IsoFile*>(node);
            entry.size = static_cast<std::int64_t>(iso_file_get_size(file));
            ReadContent(file, entry.content);
        }
        // Nodes that are neither folder nor file, such as symbolic links, also land here, with
        // only their name and modification time filled in.
        entries[child] = entry;
    }
    iso_dir_iter_free(iter);
}

} // namespace

ImageTree ReadImage(const fs::path& path, ImageView view)
{
    ImageTree tree;
    IsoDataSource* source = nullptr;
    if (iso_data_source_new_from_file(path.c_str(), &source) < 0)
        return tree;
    IsoReadOpts* opts = nullptr;
    iso_read_opts_new(&opts, 0);
    // The first two options are negative, so 1 switches an extension off. Each view leaves at most
    // its own extension enabled, which keeps names from the other tree out of the result; a view
    // that is neither RockRidge nor Joliet reads the plain ISO names.
    iso_read_opts_set_no_rockridge(opts, view == ImageView::RockRidge ? 0 : 1);
    iso_read_opts_set_no_joliet(opts, view == ImageView::Joliet ? 0 : 1);
    iso_read_opts_set_preferjoliet(opts, view == ImageView::Joliet ? 1 : 0);
    IsoImage* image = nullptr;
    iso_image_new("read", &image);
    IsoReadImageFeatures* features = nullptr;
    if (iso_image_import(image, source, opts, &features) >= 0)
    {
        tree.readable = true;
        const char* volume = iso_image_get_volume_id(image);
        tree.volumeId = volume ? volume : "";
        // The nodes belong to the image, so the walk has to finish before the image is released
        // below.
        Walk(iso_image_get_root(image), "", tree.entries);
        iso_read_image_features_destroy(features);
    }
    iso_read_opts_free(opts);
    iso_image_unref(image);
    iso_data_source_unref(source);
    return tree;
}

// Succeeds only if xorriso exits with 0 and also prints the sentence that confirms the match.
// Error output is merged into the pipe so that the search sees it. The output parameter receives
// the full text on a mismatch too, but is left untouched if the pipe cannot be opened.
bool XorrisoMd5Matches(const fs::path& image, std::string* output)
{
    const std::string command =
        "xorriso -md5 on -indev '" + image.string() + "' -check_md5 FAILURE -- 2>&1";
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return status == 0 && text.find("Ok, session data match recorded md5") != std::string::npos;
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[65536];
    // The last, partial read sets the fail state but still delivers bytes, hence the gcount test.
    // For 70000 bytes the reads give 65536, then 4464, then 0, which ends the loop. A file that
    // cannot be opened gives an empty string.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

NeroItemDate LocalDate(int year, int month, int day, int hour, int minute, int second)
{
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving time applies on that date.
    broken.tm_isdst = -1;
    const std::time_t time = std::mktime(&broken);
    std::tm local{};
    localtime_r(&time, &local);
    // The fields keep the tm conventions: July 2024 comes back as month 6 and year 124, with
    // weekday and day of the year computed.
    return {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
            local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
}

std::int32_t BurnFixture::OnQuestion(void* userData, std::int32_t question, void* data)
{
    auto* self = static_cast<BurnFixture*>(userData);
    self->m_asked.push_back(question);
    if (question == DLG_OVERBURN && data)
    {
        const auto* counts = static_cast<const std::int32_t*>(data);
        self->m_overburnData = {counts[0], counts[1]};
    }
    if (question == DLG_FILESEL_IMAGE && data)
    {
        // Clearing all 256 bytes and copying at most 255 guarantees a terminator even for a longer
        // name.
        std::memset(data, 0, 256);
        std::strncpy(static_cast<char*>(data), self->m_imageName.c_str(), 255);
    }
    // A question without a prepared answer gets 0.
    const auto found = self->m_answers.find(question);
    return found == self->m_answers.end() ? 0 : found->second;
}

NEROAPI_BOOL BurnFixture::OnProgress(void* userData, std::uint32_t percent)
{
    auto* self = static_cast<BurnFixture*>(userData);
    self->m_percents.push_back(static_cast<int>(percent));
    // A negative threshold never aborts. With 50, a report of 49 continues, while 50 and
    // everything above it requests the abort.
    return self->m_abortAtPercent >= 0 && static_cast<int>(percent) >= self->m_abortAtPercent;
}

void BurnFixture::OnLog(void* userData, std::int32_t /*kind*/, const char* text)
{
    static_cast<BurnFixture*>(userData)->m_logs.emplace_back(text);
}

void BurnFixture::OnPhase(void* userData, const char* text)
{
    static_cast<BurnFixture*>(userData)->m_texts.emplace_back(text);
}

void BurnFixture::OnDisableAbort(void* userData, NEROAPI_BOOL possible)
{
    static_cast<BurnFixture*>(userData)->m_abortStates.push_back(possible);
}

void BurnFixture::OnMajorPhase(void* userData, std::int32_t phase, void* /*reserved*/)
{
    auto* self = static_cast<BurnFixture*>(userData);
    self->m_phases.push_back(phase);
    // The hook runs inside the library's callback, after the phase was recorded, so it already
    // finds this phase in m_phases.
    const auto hook = self->m_onPhase.find(phase);
    if (hook != self->m_onPhase.end())
        hook->second();
}

void BurnFixture::SetUp()
{
    DiscImagesFixture::SetUp();
    m_settings.userDialog.callback = OnQuestion;
    m_settings.userDialog.userData = this;
    m_sources = m_scratch / "sources";
    fs::create_directories(m_sources);
    m_progress = NeroCreateProgress();
    // A failed assertion returns from SetUp here, before the null record would be written to.
    ASSERT_NE(m_progress, nullptr);
    m_progress->progressCallback = OnProgress;
    m_progress->addLogLineCallback = OnLog;
    m_progress->setPhaseCallback = OnPhase;
    m_progress->disableAbortCallback = OnDisableAbort;
    m_progress->setMajorPhaseCallback = OnMajorPhase;
    m_progress->userData = this;
}

void BurnFixture::TearDown()
{
    NeroFreeMem(m_progress);
    for (char* copy : m_longCopies)
        std::free(copy);
    DiscImagesFixture::TearDown();
}

fs::path BurnFixture::Source(const std::string& relative, const std::string& content)
{
    const fs::path path = m_sources / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

namespace
{

// The limit leaves room for the terminator: 251 characters fill 252 bytes of the field, while 252
// characters go to a heap copy. In that case the short field is not written, and copies keeps the
// pointer for the free in TearDown.
void Store(char* field, char*& longField, const std::string& text, std::vector<char*>& copies)
{
    if (text.size() < 252)
    {
        std::memcpy(field, text.c_str(), text.size() + 1);
        return;
    }
    longField = strdup(text.c_str());
    copies.push_back(longField);
}

} // namespace

NeroIsoItem* BurnFixture::FileItem(const std::string& name, const fs::path& source,
                                   const NeroItemDate* date)
{
    NeroIsoItem* item = NeroCreateIsoItemOfSize(592);
    Store(item->fileName, item->longFileName, name, m_longCopies);
    Store(item->sourceFilePath, item->longSourceFilePath, source.string(), m_longCopies);
    if (date)
        item->date = *date;
    return item;
}

NeroIsoItem* BurnFixture::FolderItem(const std::string& name, std::vector<NeroIsoItem*> children,
                                     const NeroItemDate* date)
{
    NeroIsoItem* item = NeroCreateIsoItemOfSize(592);
    Store(item->fileName, item->longFileName, name, m_longCopies);
    item->isDirectory = 1;
    // With no children, Chain answers null and the folder stays empty.
    item->firstChild = Chain(std::move(children));
    if (date)
        item->date = *date;
    return item;
}

// Links the items in vector order and answers the first: a, b, c become a to b to c. The last
// item's nextItem is not touched.
NeroIsoItem* BurnFixture::Chain(std::vector<NeroIsoItem*> items)
{
    // Adding 1 to i, instead of subtracting 1 from size(), avoids unsigned wraparound for an empty
    // vector.
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        items[i]->nextItem = items[i + 1];
    return items.empty() ? nullptr : items.front();
}

void BurnFixture::FreeTree(NeroIsoItem* list)
{
    // The fixture keeps the long copies and frees them in TearDown.
    NeroFreeIsoItemTree(list);
}

NeroIsoTrack* BurnFixture::MakeTrack(NeroIsoItem* root, const std::string& volume,
                                     std::uint32_t flags)
{
    NeroIsoTrackArgs args{};
    args.root = root;
    args.volumeName = volume.c_str();
    args.flags = flags;
    // The flag tells the library that the second argument is the argument record and not a plain
    // name, so root and volume name travel inside it.
    return NeroCreateIsoTrackEx(nullptr, &args, NCITEF_USE_STRUCT);
}

std::int32_t BurnFixture::BurnIso(NeroDeviceHandle device, NeroIsoTrack* track, std::uint32_t flags)
{
    const std::size_t size = sizeof(NeroWriteCD);
    auto* cd = static_cast<NeroWriteCD*>(std::calloc(1, size));
    cd->isoTrack = track;
    const std::int32_t result = NeroBurn(device, NERO_ISO_AUDIO_CD, cd, flags, 0, m_progress);
    // Only the write record is released here; the track remains the caller's to free.
    std::free(cd);
    return result;
}

std::int32_t BurnFixture::BurnImage(NeroDeviceHandle device, const std::string& image,
                                    std::uint32_t flags)
{
    NeroWriteImage record{};
    // The record starts zeroed and its last byte is never copied over, so a path that is too long
    // is cut but still terminated.
    std::strncpy(record.imagePath, image.c_str(), sizeof record.imagePath - 1);
    return NeroBurn(device, NERO_BURN_IMAGE, &record, flags, 0, m_progress);
}

std::vector<std::string> BurnFixture::DriveLeftovers() const
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a missing .drive folder gives an empty list instead of an exception.
    // The order of the names is unspecified.
    for (const auto& entry : fs::directory_iterator(m_images / ".drive", ignored))
        if (entry.path().filename() != "disc.iso" && entry.path().filename() != "lock")
            names.push_back(entry.path().filename().string());
    return names;
}
