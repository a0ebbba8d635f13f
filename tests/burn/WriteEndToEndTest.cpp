// The console tool with the real recording library on the virtual recorder: a project
// folder becomes PROJ.iso in a private disc-image folder, which standard tools read back.

#include "TempFolder.h"
#include "platform/fs/DurableFile.h"
#include "support/FileText.h"
#include "support/write-WriteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using testsupport::TempFolder;
using write_test::RunProgram;

const std::string kBuild = LEDGERLY_BUILD_DIR;

using testsupport::ReadFile;
using testsupport::RandomBytes;

// Every regular file below `root` by its relative path, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    }
    return files;
}

std::vector<std::string> FoldersBelow(const fs::path& root)
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        if (entry.is_directory())
            folders.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::time_t BirthTime(const fs::path& path)
{
    struct statx status
    {
    };
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME))
        return static_cast<std::time_t>(status.stx_btime.tv_sec);
    return static_cast<std::time_t>(status.stx_mtime.tv_sec);
}

std::time_t ModificationTime(const fs::path& path)
{
    struct stat status
    {
    };
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// The tool, the library and standard tools, with a private registry and disc-image folder.
class WriteEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kBuild + "/ledgerly-burn") || !fs::exists(kBuild + "/libNeroAPI.so"))
            GTEST_SKIP() << "build ledgerly-burn and NeroAPI first";
        for (const char* tool : {"/usr/bin/isoinfo", "/usr/bin/xorriso"})
        {
            if (!fs::exists(tool))
                GTEST_SKIP() << tool << " is missing";
        }
        m_images = m_tree.MakeFolder("images");
        m_work = m_tree.MakeFolder("work");
        const std::string registry =
            m_tree.Write("registry.ini",
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=" + kBuild + "\n");
        setenv("LEDGERLY_REGISTRY", registry.c_str(), 1);
        setenv("LEDGERLY_DISC_IMAGES", m_images.c_str(), 1);
    }

    int Burn(const std::vector<std::string>& arguments, std::string* output = nullptr)
    {
        std::vector<std::string> command = {kBuild + "/ledgerly-burn"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string text;
        const int status = RunProgram(command, &text, m_work);
        if (output)
            *output = text;
        return status;
    }

    std::vector<std::string> ProgramVector(const std::string& project, bool real) const
    {
        std::vector<std::string> arguments = {"--write", "--drivename", "V"};
        if (real)
            arguments.push_back("--real");
        for (const std::string& text : {std::string("--iso"), project, project + "/*.*",
                                        std::string("--recursive"), std::string("--no_error_log")})
            arguments.push_back(text);
        return arguments;
    }

    // A real write onto the virtual recorder of the files `files` as volume `volume`,
    // with the extra options.
    int BurnVolume(const std::string& volume, const std::string& files,
                   const std::vector<std::string>& extra, std::string* output)
    {
        std::vector<std::string> arguments = {"--write", "--drivename", "V", "--real"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        for (const std::string& text : {std::string("--iso"), volume, files,
                                        std::string("--recursive"), std::string("--no_error_log")})
            arguments.push_back(text);
        return Burn(arguments, output);
    }

    // The files of a filed disc image, extracted by xorriso, by relative path.
    std::map<std::string, std::string> FilesOnDisc(const std::string& name)
    {
        const std::string extracted = m_tree.Path() + "/extracted-" + name;
        EXPECT_EQ(RunProgram({"xorriso", "-osirrox", "on", "-indev", m_images + "/" + name,
                              "-extract", "/", extracted}),
                  0);
        return FilesBelow(extracted);
    }

    // True when the filed disc image's session matches its recorded MD5 checksums.
    bool Md5Matches(const std::string& name) const
    {
        return RunProgram({"xorriso", "-md5", "on", "-indev", m_images + "/" + name, "-check_md5",
                           "FAILURE", "--"}) == 0;
    }

    std::vector<std::string> ImagesMade() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_images))
        {
            if (entry.path().extension() == ".iso")
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void TearDown() override
    {
        for (auto mount = m_mounts.rbegin(); mount != m_mounts.rend(); ++mount)
            umount2(mount->c_str(), MNT_DETACH);
    }

    // Mounts a tmpfs of `size` ("2m") at the folder `where` (made when missing), in a
    // mount namespace of this test's own, so that nothing outside the test sees it.
    // False with the reason when mounting is refused (not root, or a sandbox).
    bool MountTmpfs(const std::string& where, const std::string& size, std::string& why)
    {
        static const int isolated = []
        {
            if (unshare(CLONE_NEWNS) != 0)
                return errno;
            return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
        }();
        if (isolated != 0)
        {
            why = std::string("a mount namespace cannot be made: ") + std::strerror(isolated);
            return false;
        }
        fs::create_directories(where);
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size + ",mode=700").c_str()) != 0)
        {
            why = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
            return false;
        }
        m_mounts.push_back(where);
        return true;
    }

    // Files anywhere in the disc-image folder that a write or a filing left half done.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_images))
            if (platform::fs::TemporaryWriter(entry.path().filename().string()))
                names.push_back(entry.path().string());
        return names;
    }

    std::vector<std::string> m_mounts;
    TempFolder m_tree;
    std::string m_images;
    std::string m_work;
};

TEST_F(WriteEndToEndTest, ProjectFolderBecomesAVerifiedIsoImage)
{
    const fs::path project = fs::path(m_work) / "PROJ";
    const std::string name252 = std::string(248, 'L') + ".pdf";
    const std::string name251 = std::string(247, 'S') + ".pdf";
    const std::map<std::string, std::string> source = {
        {"2024.pdf", RandomBytes(300000, 1)},
        {".hidden", "hidden file"},
        {"empty.txt", ""},
        {"receipts/may.pdf", RandomBytes(70000, 2)},
        {"receipts/deep/er/june.pdf", RandomBytes(5000, 3)},
        {name252, "two hundred fifty-two"},
        {name251, "two hundred fifty-one"},
    };
    for (const auto& [relative, bytes] : source)
        m_tree.Write("work/PROJ/" + relative, bytes);
    m_tree.MakeFolder("work/PROJ/nothing/inside");
    // Creation and modification times differ, so that the disc shows which one it got.
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (project / "2024.pdf").c_str(), old, 0), 0);

    std::string output;
    ASSERT_EQ(Burn(ProgramVector("PROJ", true), &output), 0) << output;
    EXPECT_NE(output.find("Ok."), std::string::npos) << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"PROJ.iso"}) << output;
    const std::string image = m_images + "/PROJ.iso";

    std::string descriptor;
    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", image}, &descriptor), 0);
    EXPECT_NE(descriptor.find("Volume id: PROJ\n"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Joliet"), std::string::npos) << descriptor;

    std::string listing;
    ASSERT_EQ(RunProgram({"isoinfo", "-J", "-l", "-i", image}, &listing), 0);
    for (const char* name : {"2024.pdf", ".hidden", "empty.txt", "receipts", "may.pdf", "deep",
                             "june.pdf", "Directory listing of /receipts/deep/er/"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_EQ(listing.find("nothing"), std::string::npos) << listing;

    // The extraction reads the Rock Ridge names, where long names are whole.
    const std::string extracted = m_tree.Path() + "/extracted";
    std::string extractOutput;
    ASSERT_EQ(RunProgram({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", extracted},
                         &extractOutput),
              0)
        << extractOutput;
    EXPECT_EQ(FilesBelow(extracted), source);
    EXPECT_EQ(FoldersBelow(extracted),
              (std::vector<std::string>{"receipts", "receipts/deep", "receipts/deep/er"}));

    std::string check;
    EXPECT_EQ(RunProgram({"xorriso", "-md5", "on", "-indev", image, "-check_md5", "FAILURE", "--"},
                         &check),
              0)
        << check;

    // The item dates are the source files' creation times, not their modification times.
    EXPECT_EQ(ModificationTime(fs::path(extracted) / "2024.pdf"), BirthTime(project / "2024.pdf"));
    EXPECT_EQ(ModificationTime(fs::path(extracted) / "receipts/may.pdf"),
              BirthTime(project / "receipts/may.pdf"));
}

// With --checksums the disc carries SHA256SUMS at its root, which sha256sum checks on
// the extracted files: names with a backslash or a newline (escaped as GNU writes them),
// a list of the same name in a subfolder (an ordinary file), two names of one file, an
// empty file and a file large enough to be read ahead. The estimate counts the list.
TEST_F(WriteEndToEndTest, TheChecksumListChecksWithSha256sum)
{
    const std::map<std::string, std::string> source = {
        {"Taxes 2024.pdf", RandomBytes(300000, 4)},
        {"large.pdf", RandomBytes(9 << 20, 5)},
        {"empty.txt", ""},
        {"back\\slash.pdf", "backslash"},
        {"new\nline.pdf", "newline"},
        {"receipts/SHA256SUMS", "an ordinary file"},
        {"receipts/may.pdf", RandomBytes(70000, 6)},
    };
    for (const auto& [relative, bytes] : source)
        m_tree.Write("work/CHK/" + relative, bytes);
    ASSERT_EQ(link((m_work + "/CHK/receipts/may.pdf").c_str(),
                   (m_work + "/CHK/receipts/same.pdf").c_str()),
              0);

    std::vector<std::string> estimate = {"--estimate", "--drivename", "V", "--iso", "CHK",
                                         "CHK/*.*",    "--recursive", "--checksums",
                                         "--no_error_log"};
    std::string estimated;
    ASSERT_EQ(Burn(estimate, &estimated), 0) << estimated;
    std::string output;
    ASSERT_EQ(BurnVolume("CHK", "CHK/*.*", {"--checksums"}, &output), 0) << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"CHK.iso"}) << output;
    const std::string image = m_images + "/CHK.iso";
    EXPECT_NE(estimated.find("Estimated track size: " +
                             std::to_string(fs::file_size(image) / 2048) + " blocks\n"),
              std::string::npos)
        << estimated;

    std::map<std::string, std::string> files = FilesOnDisc("CHK.iso");
    ASSERT_EQ(files.count("SHA256SUMS"), 1u);
    const std::string list = files["SHA256SUMS"];
    // One line per file of the disc, the list not among them.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n') + 0, 8) << list;
    EXPECT_EQ(list.find("  SHA256SUMS\n"), std::string::npos) << list;
    EXPECT_NE(list.find("  receipts/SHA256SUMS\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\n\\"), std::string::npos) << "an escaped line starts with '\\'\n"
                                                       << list;
    std::string check;
    EXPECT_EQ(RunProgram({"sha256sum", "--strict", "-c", "SHA256SUMS"}, &check,
                         m_tree.Path() + "/extracted-CHK.iso"),
              0)
        << check << list;
    EXPECT_EQ(std::count(check.begin(), check.end(), '\n') + 0, 8) << check;
    EXPECT_EQ(check.find("FAILED"), std::string::npos) << check;
    EXPECT_TRUE(Md5Matches("CHK.iso"));

    // Without the option the disc is as it was: no list.
    ASSERT_EQ(BurnVolume("PLAIN", "CHK/*.*", {}, &output), 0) << output;
    EXPECT_EQ(FilesOnDisc("PLAIN.iso").count("SHA256SUMS"), 0u);
}

// A project that holds its own SHA256SUMS at the root cannot get the disc's list: the
// burn says so by name and writes nothing.
TEST_F(WriteEndToEndTest, AProjectHoldingSha256sumsAtItsRootIsRefused)
{
    m_tree.Write("work/OWN/a.pdf", "a");
    m_tree.Write("work/OWN/SHA256SUMS", "mine");
    std::string output;
    EXPECT_NE(BurnVolume("OWN", "OWN/*.*", {"--checksums"}, &output), 0) << output;
    EXPECT_NE(output.find("already holds a file named SHA256SUMS at its root"), std::string::npos)
        << output;
    EXPECT_TRUE(ImagesMade().empty());
    EXPECT_TRUE(Leftovers().empty());
}

// Error-correction data: the filed image is dvdisaster's RS03 augmented image, which
// repairs 5 % of its blocks zeroed (spread over the image, and one run of 1,000) back to
// the very bytes it had; the files then check with sha256sum again.
TEST_F(WriteEndToEndTest, ErrorCorrectionDataRepairsADamagedImage)
{
    if (!fs::exists("/usr/bin/dvdisaster"))
        GTEST_SKIP() << "dvdisaster is missing";
    m_tree.Write("work/ECC/Taxes 2024.pdf", RandomBytes(3 << 20, 7));
    m_tree.Write("work/ECC/receipts/may.pdf", RandomBytes(200000, 8));
    std::string output;
    ASSERT_EQ(BurnVolume("ECC", "ECC/*.*", {"--checksums", "--error_correction"}, &output), 0)
        << output;
    EXPECT_NE(output.find("Error-correction data (dvdisaster RS03) was added"), std::string::npos)
        << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"ECC.iso"});
    const std::string image = m_images + "/ECC.iso";
    // RS03 fills the image up to the smallest medium it fits: a CD.
    const auto blocks = static_cast<std::int64_t>(fs::file_size(image) / 2048);
    EXPECT_EQ(blocks, 359295);
    std::string undamaged;
    ASSERT_EQ(RunProgram({"md5sum", image}, &undamaged), 0);

    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(2048, '\0');
        std::set<std::int64_t> damaged;
        for (std::int64_t block = 600; block < 1600; ++block)
            damaged.insert(block);
        const std::int64_t spread = blocks * 5 / 100 - 1000;
        for (std::int64_t i = 0; i < spread; ++i)
            damaged.insert(17 + i * (blocks - 17) / spread);
        EXPECT_GE(damaged.size(), static_cast<std::size_t>(blocks * 5 / 100 - 50));
        for (const std::int64_t block : damaged)
        {
            file.seekp(block * 2048);
            file.write(zeros.data(), 2048);
        }
        ASSERT_TRUE(file.good());
    }
    std::string damagedSum;
    ASSERT_EQ(RunProgram({"md5sum", image}, &damagedSum), 0);
    ASSERT_NE(damagedSum, undamaged);

    // dvdisaster names every damaged block on its standard output, pass after pass, and
    // ends with 1 when it had to repair blocks: the image's digest tells whether it did.
    RunProgram({"dvdisaster", "-i", image, "-f"});
    std::string repaired;
    ASSERT_EQ(RunProgram({"md5sum", image}, &repaired), 0);
    EXPECT_EQ(repaired, undamaged);
    const std::map<std::string, std::string> files = FilesOnDisc("ECC.iso");
    ASSERT_EQ(files.count("SHA256SUMS"), 1u);
    std::string check;
    EXPECT_EQ(RunProgram({"sha256sum", "--strict", "-c", "SHA256SUMS"}, &check,
                         m_tree.Path() + "/extracted-ECC.iso"),
              0)
        << check;
    EXPECT_EQ(check, "Taxes 2024.pdf: OK\nreceipts/may.pdf: OK\n");
}

// Without dvdisaster, or when it fails, the disc is filed as it was written, and the run
// says that it has no error-correction data; a failed dvdisaster that had grown the
// image leaves it cut back to the written size.
TEST_F(WriteEndToEndTest, WithoutWorkingDvdisasterTheDiscIsFiledWithoutErrorCorrection)
{
    m_tree.Write("work/NOECC/a.pdf", RandomBytes(50000, 9));
    const std::string empty = m_tree.MakeFolder("empty-path");
    const std::string failing = m_tree.MakeFolder("failing-path");
    m_tree.Write("failing-path/dvdisaster",
                 "#!/bin/sh\n"
                 "PATH=/usr/bin:/bin\n"
                 "while [ $# -gt 0 ]; do [ \"$1\" = -i ] && image=$2; shift; done\n"
                 "head -c 1048576 /dev/zero >> \"$image\"\n"
                 "echo 'Simulated failure' >&2\n"
                 "exit 3\n");
    fs::permissions(failing + "/dvdisaster", fs::perms::owner_all);
    const struct
    {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"not installed", empty, "dvdisaster is not installed"},
        {"failing", failing, "dvdisaster failed: Simulated failure"},
    };
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_images);
        fs::create_directories(m_images);
        fs::remove_all(m_tree.Path() + "/extracted-NOECC.iso");
        setenv("PATH", c.path.c_str(), 1);
        std::string output;
        const int status = BurnVolume("NOECC", "NOECC/*.*", {"--error_correction"}, &output);
        setenv("PATH", savedPath.c_str(), 1);
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find(std::string("Filed without error-correction data: ") + c.says),
                  std::string::npos)
            << output;
        ASSERT_EQ(ImagesMade(), std::vector<std::string>{"NOECC.iso"});
        EXPECT_TRUE(Md5Matches("NOECC.iso"));
        EXPECT_EQ(FilesOnDisc("NOECC.iso").at("a.pdf"), RandomBytes(50000, 9));
        // The written size: the session tag ends the image.
        EXPECT_LT(fs::file_size(m_images + "/NOECC.iso"), 1u << 20);
    }
}

// A document that a running conversion still writes under its temporary name is no
// file of the disc, in the folder or below it; the engine leaves it where it is.
TEST_F(WriteEndToEndTest, AFileStillBeingWrittenIsLeftOffTheDisc)
{
    const std::string running = std::to_string(getpid());
    const std::string writing = "work/PROJ/.b.pdf.tmp-" + running + "-7";
    m_tree.Write("work/PROJ/a.pdf", "whole");
    m_tree.Write(writing, "half");
    m_tree.Write("work/PROJ/sub/.c.pdf.tmp-" + running + "-8", "half");
    m_tree.Write("work/PROJ/sub/c.pdf", "whole too");
    m_tree.Write("work/PROJ/notes.tmp-x", "no temporary name");
    std::string output;
    ASSERT_EQ(Burn(ProgramVector("PROJ", true), &output), 0) << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"PROJ.iso"}) << output;
    EXPECT_EQ(FilesOnDisc("PROJ.iso"),
              (std::map<std::string, std::string>{{"a.pdf", "whole"},
                                                  {"notes.tmp-x", "no temporary name"},
                                                  {"sub/c.pdf", "whole too"}}));
    EXPECT_TRUE(fs::exists(m_tree.Path() + "/" + writing));
}

TEST_F(WriteEndToEndTest, SimulationWritesNothing)
{
    m_tree.Write("work/SIM/a.pdf", "a");
    std::string output;
    EXPECT_EQ(Burn(ProgramVector("SIM", false), &output), 0) << output;
    EXPECT_TRUE(ImagesMade().empty()) << output;
}

TEST_F(WriteEndToEndTest, MissingProjectFolderFailsWithItsMessage)
{
    std::string output;
    EXPECT_EQ(Burn(ProgramVector("NOPE", true), &output), 28);
    EXPECT_NE(output.find("File specification 'NOPE/*.*' resulted in no matches!\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Specified file was not found!\n"), std::string::npos) << output;
    EXPECT_TRUE(ImagesMade().empty());
}

TEST_F(WriteEndToEndTest, EmptyProjectFolderBurnsNoTrackAndTheLibraryRefusesIt)
{
    m_tree.MakeFolder("work/EMPTY/sub");
    std::string output;
    // NeroBurn is called without any track; the library answers that there is nothing to
    // write, which is a failed burn.
    EXPECT_EQ(Burn(ProgramVector("EMPTY", true), &output), 15) << output;
    EXPECT_NE(output.find("Burn process failed!\n"), std::string::npos) << output;
    EXPECT_TRUE(ImagesMade().empty());
}

// A project larger than the disc fails before anything is written and says by how much;
// the tool without a terminal never answers the overburn question itself. Sparse files
// give the sizes without writing them.
TEST_F(WriteEndToEndTest, AProjectLargerThanTheDiscFailsAndWritesNothing)
{
    const struct
    {
        const char* what;
        std::uintmax_t bytes;
        std::vector<std::string> extra;
        std::string reason;
    } cases[] = {
        {"a little over, nobody to answer", 710ull << 20, {},
         "over by 8 MB. Nothing was written."},
        {"4 GiB", 4ull << 30, {}, "not even an overburn writes that much onto it"},
        {"4 GiB without interaction", 4ull << 30, {"--no_user_interaction"},
         "not even an overburn writes that much onto it"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        const fs::path big = fs::path(m_work) / "BIG" / "scan.bin";
        fs::create_directories(big.parent_path());
        {
            std::ofstream create(big, std::ios::binary);
        }
        fs::resize_file(big, row.bytes);
        std::string output;
        EXPECT_EQ(BurnVolume("BIG", "BIG/*.*", row.extra, &output), 15) << output;
        EXPECT_NE(output.find("Burn process failed!\nNeroAPI reports: The compilation does "
                              "not fit on the disc: "),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find(row.reason), std::string::npos) << output;
        EXPECT_NE(output.find(" MB) to write, 359847 blocks (702 MB) free, over by "),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Nothing was written."), std::string::npos) << output;
        EXPECT_TRUE(ImagesMade().empty());
        EXPECT_FALSE(fs::exists(m_images + "/.drive/disc.iso"));
        EXPECT_TRUE(Leftovers().empty());
    }
}

// The disc information names the medium in the drive: for the virtual recorder the
// one its setting chose, kept across runs of the tool. On a BD the CD's overburn
// margin is gone: a project one block over the disc fails with the BD's sizes.
TEST_F(WriteEndToEndTest, TheDiscInformationNamesTheMediumAndItsSpace)
{
    const struct
    {
        const char* setting; // none: the setting is missing
        std::vector<std::string> printed;
    } cases[] = {
        {nullptr,
         {"Medium type:          CD-RW (0x81)\n", "Medium:               CD 700 MB\n",
          "Free space:           702 MB of 702 MB\n", "Free blocks:          359847\n",
          "Capacity in blocks:   359847\n"}},
        {"DVD",
         {"Medium type:          DVD-RW (0x1004)\n", "Medium:               DVD 4.7 GB\n",
          "Free space:           4489 MB of 4489 MB\n", "Capacity in blocks:   2298496\n"}},
        {"DVD DL",
         {"Medium type:          DVD+RW (0x4008)\n", "Medium:               DVD DL 8.5 GB\n",
          "Free space:           8152 MB of 8152 MB\n", "Capacity in blocks:   4173824\n"}},
        {"BD",
         {"Medium type:          BD-RE (0x300000)\n", "Medium:               BD 25 GB\n",
          "Free space:           23866 MB of 23866 MB\n", "Capacity in blocks:   12219392\n"}},
        {"BD DL",
         {"Medium:               BD DL 50 GB\n", "Free space:           47732 MB of 47732 MB\n",
          "Capacity in blocks:   24438784\n"}},
    };
    const std::string registry = std::getenv("LEDGERLY_REGISTRY");
    const std::string located = ReadFile(registry);
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.setting ? row.setting : "no setting");
        std::ofstream(registry, std::ios::trunc)
            << located
            << (row.setting ? std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ledgerly\\Virtual "
                                          "Recorder]\nMedium=") +
                                  row.setting + "\n"
                            : std::string());
        std::string output;
        EXPECT_EQ(Burn({"--cdinfo", "--drivename", "V", "--no_error_log"}, &output), 0) << output;
        std::size_t from = 0;
        for (const std::string& line : row.printed)
        {
            const std::size_t at = output.find(line, from);
            EXPECT_NE(at, std::string::npos) << line << " in\n" << output;
            from = at == std::string::npos ? from : at;
        }
    }

    const fs::path big = fs::path(m_work) / "BIG" / "scan.bin";
    fs::create_directories(big.parent_path());
    {
        std::ofstream create(big, std::ios::binary);
    }
    fs::resize_file(big, 12219392ull * 2048);
    std::ofstream(registry, std::ios::trunc)
        << located << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ledgerly\\Virtual Recorder]\nMedium=BD\n";
    // A simulation checks the capacity as a write does, and would write nothing even
    // if it let the project through.
    std::string output;
    EXPECT_EQ(Burn({"--write", "--drivename", "V", "--iso", "BIG", "BIG/*.*", "--no_error_log"},
                   &output),
              15)
        << output;
    EXPECT_NE(output.find(" MB) to write, 12219392 blocks (23866 MB) free, over by 1 MB"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("at most 0 blocks more"), std::string::npos) << output;
    EXPECT_TRUE(ImagesMade().empty());
    EXPECT_FALSE(fs::exists(m_images + "/.drive/disc.iso"));
}

// Links that cannot go onto the disc are left off, never silently: the tool names each
// with its reason, and the rest of the project is burned.
TEST_F(WriteEndToEndTest, LinksLeftOffTheDiscAreNamed)
{
    m_tree.Write("work/LINKS/a.pdf", "a");
    m_tree.Write("work/LINKS/sub/b.pdf", "b");
    m_tree.Write("outside.pdf", "outside");
    const fs::path project = fs::path(m_work) / "LINKS";
    fs::create_symlink("a.pdf", project / "same.pdf");
    fs::create_symlink("gone.pdf", project / "dangling.pdf");
    fs::create_symlink(m_tree.Path() + "/outside.pdf", project / "outside.pdf");
    fs::create_symlink("sub", project / "folder");
    fs::create_symlink("../nowhere", project / "sub" / "deep-dangling");
    std::string output;
    ASSERT_EQ(Burn(ProgramVector("LINKS", true), &output), 0) << output;
    for (const char* named :
         {"The link 'LINKS/dangling.pdf' was left off the disc: it leads nowhere.\n",
          "The link 'LINKS/outside.pdf' was left off the disc: it leads out of its folder.\n",
          "The link 'LINKS/folder' was left off the disc: it leads to a folder.\n",
          "The link 'LINKS/sub/deep-dangling' was left off the disc: it leads nowhere.\n"})
        EXPECT_NE(output.find(named), std::string::npos) << named << output;
    EXPECT_EQ(output.find("same.pdf"), std::string::npos) << "a link inside its folder is burned";
    EXPECT_NE(output.find("Ok.\n"), std::string::npos) << output;
    EXPECT_EQ(FilesOnDisc("LINKS.iso"), (std::map<std::string, std::string>{
                                            {"a.pdf", "a"}, {"same.pdf", "a"}, {"sub/b.pdf", "b"}}));
}

TEST_F(WriteEndToEndTest, ImportAddsToTheDiscInTheDrive)
{
    m_tree.Write("work/A/one.txt", "one");
    m_tree.Write("work/A/docs/a.pdf", "a");
    m_tree.Write("work/B/one.txt", "new");
    m_tree.Write("work/B/two.txt", "two");
    m_tree.Write("work/B/docs/b.pdf", "b");
    std::string output;
    ASSERT_EQ(BurnVolume("VOLA", "A/*", {"--disable_eject"}, &output), 0) << output;
    EXPECT_TRUE(ImagesMade().empty()) << "the disc stays in the drive";
    ASSERT_EQ(BurnVolume("VOLB", "B/*", {"--import"}, &output), 0) << output;
    EXPECT_NE(output.find("\nImported volume name: VOLA\n"), std::string::npos) << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"VOLB.iso"});
    // The folders merge, the new one.txt replaces the disc's, the rest is kept.
    EXPECT_EQ(
        FilesOnDisc("VOLB.iso"),
        (std::map<std::string, std::string>{
            {"docs/a.pdf", "a"}, {"docs/b.pdf", "b"}, {"one.txt", "new"}, {"two.txt", "two"}}));
    EXPECT_TRUE(Md5Matches("VOLB.iso"));
}

// Question 22 through the engine and the library: the engine erases the disc inside the
// question's callback and answers "erase"; the library checks the disc again, finds it
// blank and writes without erasing a second time.
TEST_F(WriteEndToEndTest, ANonEmptyDiscIsErasedInsideTheQuestionAndThenWritten)
{
    m_tree.Write("work/A/old.txt", "old");
    m_tree.Write("work/B/new.txt", "new");
    std::string output;
    ASSERT_EQ(BurnVolume("VOLA", "A/*", {"--disable_eject"}, &output), 0) << output;
    ASSERT_TRUE(fs::exists(m_images + "/.drive/disc.iso")) << "VOLA is in the drive";

    ASSERT_EQ(BurnVolume("VOLB", "B/*", {"--detect_non_empty_cdrw", "--force_erase_cdrw"}, &output),
              0)
        << output;
    const std::size_t asked = output.find("This disc is not empty.\n");
    ASSERT_NE(asked, std::string::npos) << output;
    const std::size_t erased = output.find("Erasing disc. This will take 1 seconds.\n", asked);
    EXPECT_NE(erased, std::string::npos) << output;
    // The library's own erase (its phase "Erasing the disc") did not run.
    EXPECT_EQ(output.find("Erasing the disc"), std::string::npos) << output;
    EXPECT_LT(erased, output.find("Writing the data")) << output;

    // VOLA is gone (erased, not filed); VOLB alone was burnt and filed by the eject.
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"VOLB.iso"});
    EXPECT_FALSE(fs::exists(m_images + "/.drive/disc.iso"));
    EXPECT_EQ(FilesOnDisc("VOLB.iso"), (std::map<std::string, std::string>{{"new.txt", "new"}}));
    EXPECT_TRUE(Md5Matches("VOLB.iso"));
}

// Two writes onto the one virtual drive at once: each either burns (and files its own
// image) or ends with "drive in use"; no image is lost between them.
TEST_F(WriteEndToEndTest, TwoWritesStartedTogetherLoseNoImage)
{
    m_tree.Write("work/TAXES/data.bin", RandomBytes(8u << 20, 12));
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        for (const std::string& name : ImagesMade())
            fs::remove(m_images + "/" + name);
        int codes[2] = {-1, -1};
        std::string outputs[2];
        std::thread first([&] { codes[0] = Burn(ProgramVector("TAXES", true), &outputs[0]); });
        std::thread second([&] { codes[1] = Burn(ProgramVector("TAXES", true), &outputs[1]); });
        first.join();
        second.join();
        std::size_t burned = 0;
        for (int run = 0; run < 2; ++run)
        {
            if (codes[run] == 0)
            {
                ++burned;
                continue;
            }
            EXPECT_EQ(codes[run], 11) << outputs[run];
            EXPECT_NE(outputs[run].find("drive in use"), std::string::npos) << outputs[run];
        }
        EXPECT_GE(burned, 1u);
        const std::vector<std::string> images = ImagesMade();
        EXPECT_EQ(images.size(), burned);
        for (const std::string& name : images)
            EXPECT_EQ(RunProgram({"xorriso", "-md5", "on", "-indev", m_images + "/" + name,
                                  "-check_md5", "FAILURE", "--"}),
                      0)
                << name;
    }
}

TEST_F(WriteEndToEndTest, ARunWhileAnotherHoldsTheDriveFailsWithDriveInUse)
{
    m_tree.Write("work/OLD/a.pdf", "old");
    m_tree.Write("work/NEW/b.pdf", "new");
    std::string output;
    ASSERT_EQ(Burn({"--write", "--drivename", "V", "--real", "--disable_eject", "--iso", "OLD",
                    "OLD/*.*", "--recursive", "--no_error_log"},
                   &output),
              0)
        << output;
    const std::string disc = m_images + "/.drive/disc.iso";
    const std::string before = ReadFile(disc);

    // This test process is the other run.
    const int lock = open((m_images + "/.drive/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    for (const auto& vector :
         {ProgramVector("NEW", true), std::vector<std::string>{"--eject", "--drivename", "V"},
          std::vector<std::string>{"--erase", "--drivename", "V", "--no_error_log"}})
    {
        SCOPED_TRACE(vector.front());
        EXPECT_EQ(Burn(vector, &output), 11) << output;
        EXPECT_NE(output.find("drive in use by another run"), std::string::npos) << output;
        EXPECT_EQ(ReadFile(disc), before);
        EXPECT_TRUE(ImagesMade().empty());
    }
    close(lock);
    EXPECT_EQ(Burn({"--eject", "--drivename", "V", "--no_error_log"}, &output), 0) << output;
    EXPECT_EQ(ImagesMade(), std::vector<std::string>{"OLD.iso"});
}

// A write that is signalled while it writes: SIGTERM and SIGHUP end it as Ctrl+C does
// (30, no temporary image, no disc, nothing filed); SIGKILL cannot be handled, and the
// next run that takes the drive removes what the killed one left.
TEST_F(WriteEndToEndTest, SignalsDuringAWriteLeaveNoTemporaryImage)
{
    // Large enough that the write is still going when the signal comes; sparse, so it
    // costs no disk space to make.
    fs::create_directories(m_work + "/BIG");
    {
        std::ofstream(m_work + "/BIG/zeros.bin");
    }
    fs::resize_file(m_work + "/BIG/zeros.bin", 500u << 20);
    const fs::path drive = m_images + "/.drive";
    const auto temporaries = [&]
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(drive, ignored))
            if (platform::fs::TemporaryWriter(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    };
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGKILL})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        std::thread watcher;
        std::string output;
        const int code = RunProgram(
            {kBuild + "/ledgerly-burn", "--write", "--drivename", "V", "--real", "--iso", "BIG",
             "BIG/*.*", "--recursive", "--no_error_log"},
            &output, m_work,
            [&](pid_t pid)
            {
                watcher = std::thread(
                    [&, pid]
                    {
                        // Once the temporary image has data, the write is under way.
                        const auto deadline =
                            std::chrono::steady_clock::now() + std::chrono::seconds(30);
                        while (std::chrono::steady_clock::now() < deadline)
                        {
                            const std::vector<std::string> names = temporaries();
                            std::error_code ignored;
                            if (!names.empty() &&
                                fs::file_size(drive / names.front(), ignored) > 0 && !ignored)
                                break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        kill(pid, signalNumber);
                    });
            });
        watcher.join();
        EXPECT_FALSE(fs::exists(drive / "disc.iso"));
        EXPECT_TRUE(ImagesMade().empty());
        if (signalNumber == SIGKILL)
        {
            EXPECT_EQ(code, -1) << output;
            EXPECT_EQ(temporaries().size(), 1u) << "a killed run cannot clean up";
            ASSERT_EQ(Burn({"--eject", "--drivename", "V", "--no_error_log"}, &output), 0)
                << output;
            EXPECT_TRUE(temporaries().empty());
            continue;
        }
        EXPECT_EQ(code, 30) << output;
        EXPECT_NE(output.find("User aborted!"), std::string::npos) << output;
        EXPECT_TRUE(temporaries().empty());
    }
}

// The drive's folder on another file system than the image folder (a mount): the eject
// cannot rename the disc into the image folder, so it is copied there.
TEST_F(WriteEndToEndTest, FilingAcrossFileSystemsCopiesTheDisc)
{
    std::string why;
    if (!MountTmpfs(m_images + "/.drive", "64m", why))
        GTEST_SKIP() << why;
    m_tree.Write("work/TAXES/a.pdf", RandomBytes(3u << 20, 5));
    std::string output;
    ASSERT_EQ(Burn(ProgramVector("TAXES", true), &output), 0) << output;
    EXPECT_EQ(output.find("could not be"), std::string::npos) << output;
    ASSERT_EQ(ImagesMade(), std::vector<std::string>{"TAXES.iso"}) << output;
    EXPECT_FALSE(fs::exists(m_images + "/.drive/disc.iso"));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(RunProgram({"xorriso", "-md5", "on", "-indev", m_images + "/TAXES.iso", "-check_md5",
                          "FAILURE", "--"}),
              0);
}

// A filing that fails even so (the image folder is full) fails the burn; the written
// disc stays in the drive and no half copy is left.
TEST_F(WriteEndToEndTest, AFilingThatFailsFailsTheBurnAndKeepsTheDisc)
{
    std::string why;
    if (!MountTmpfs(m_images, "512k", why) || !MountTmpfs(m_images + "/.drive", "64m", why))
        GTEST_SKIP() << why;
    m_tree.Write("work/TAXES/a.pdf", RandomBytes(2u << 20, 6));
    std::string output;
    EXPECT_EQ(Burn(ProgramVector("TAXES", true), &output), 15) << output;
    EXPECT_NE(output.find("Burn process failed!\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NeroAPI reports: The disc was written but could not be filed (it is "
                          "still in the drive): "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Cannot file the ejected disc in " + m_images), std::string::npos)
        << output;
    EXPECT_NE(output.find("No space left on device"), std::string::npos) << output;
    EXPECT_EQ(output.find("\nOk.\n"), std::string::npos) << output;
    EXPECT_TRUE(ImagesMade().empty());
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(RunProgram({"xorriso", "-md5", "on", "-indev", m_images + "/.drive/disc.iso",
                          "-check_md5", "FAILURE", "--"}),
              0);
}

// The drive's folder fills up while the new disc image is written: a clear failure that
// says why, no half image filed, and the disc that was in the drive whole.
TEST_F(WriteEndToEndTest, DiskFullWhileTheImageIsWrittenKeepsTheOldDisc)
{
    std::string why;
    if (!MountTmpfs(m_images + "/.drive", "2m", why))
        GTEST_SKIP() << why;
    m_tree.Write("work/OLD/a.pdf", "old");
    m_tree.Write("work/NEW/b.bin", RandomBytes(4u << 20, 7));
    std::string output;
    ASSERT_EQ(Burn({"--write", "--drivename", "V", "--real", "--disable_eject", "--iso", "OLD",
                    "OLD/*.*", "--recursive", "--no_error_log"},
                   &output),
              0)
        << output;
    const std::string disc = m_images + "/.drive/disc.iso";
    const std::string before = ReadFile(disc);
    // The import keeps the old disc in the drive until the new image replaces it.
    EXPECT_EQ(Burn({"--write", "--drivename", "V", "--real", "--import", "--iso", "NEW", "NEW/*.*",
                    "--recursive", "--no_error_log"},
                   &output),
              15)
        << output;
    // The reason is on the last line the person reads, not only in the error log.
    EXPECT_NE(output.find("Burn process failed!\nNeroAPI reports: The write failed: libburn: "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("(No space left on device).\n"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(disc), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(ImagesMade().empty());
}

// A project larger than one disc is written a disc at a time: every document whole on
// exactly one disc, in the order made, each disc within its size and holding the index
// of the whole set and its own checksum list, filed as "SET (K of 3).iso".
TEST_F(WriteEndToEndTest, AProjectLargerThanADiscIsWrittenAsASetOfDiscs)
{
    // Sizes in KB, in the order made: on discs of 400 blocks they need three discs.
    const std::vector<std::size_t> kilobytes = {200, 100, 150, 20, 300, 5, 250, 60, 90, 1, 120, 30};
    std::vector<std::string> order;
    std::map<std::string, std::string> source;
    for (std::size_t i = 0; i < kilobytes.size(); ++i)
    {
        // Names that sort otherwise than the order made.
        const std::string name = (i % 2 ? "receipts/" : "") + std::string(1, char('z' - i)) +
                                 "-scan.pdf";
        source[name] = RandomBytes(kilobytes[i] * 1024 + i, static_cast<unsigned>(40 + i));
        m_tree.Write("work/SET/" + name, source[name]);
        const timespec made[2] = {{1700000000 + static_cast<time_t>(i), 0},
                                  {1700000000 + static_cast<time_t>(i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m_work + "/SET/" + name).c_str(), made, 0), 0);
        order.push_back(name);
    }
    const auto disc = [&](int number, int count)
    {
        return std::vector<std::string>{"--checksums", "--disc", std::to_string(number), "--of",
                                        std::to_string(count), "--disc_blocks", "400"};
    };
    std::string output;
    // A set of another size than the project needs is refused before anything is written.
    EXPECT_NE(BurnVolume("SET", "SET/*.*", disc(1, 2), &output), 0) << output;
    EXPECT_NE(output.find("The project needs 3 discs of this medium, not 2"), std::string::npos)
        << output;
    EXPECT_TRUE(ImagesMade().empty());

    std::map<std::string, int> discOf;
    std::string firstIndex;
    for (int number = 1; number <= 3; ++number)
    {
        SCOPED_TRACE(number);
        const std::string image = "SET (" + std::to_string(number) + " of 3).iso";
        ASSERT_EQ(BurnVolume("SET", "SET/*.*", disc(number, 3), &output), 0) << output;
        ASSERT_TRUE(fs::exists(m_images + "/" + image)) << output;
        EXPECT_LE(fs::file_size(m_images + "/" + image), 400u * 2048);
        std::string descriptor;
        // The Joliet name "SET K of 3" filed the image; the ISO 9660 id is its d-character form.
        ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", m_images + "/" + image}, &descriptor), 0);
        EXPECT_NE(descriptor.find("Volume id: SET_" + std::to_string(number) + "_OF_3\n"),
                  std::string::npos)
            << descriptor;

        std::map<std::string, std::string> files = FilesOnDisc(image);
        ASSERT_EQ(files.count("SET-INDEX.TXT"), 1u);
        ASSERT_EQ(files.count("SHA256SUMS"), 1u);
        if (number == 1)
            firstIndex = files["SET-INDEX.TXT"];
        EXPECT_EQ(files["SET-INDEX.TXT"], firstIndex) << "every disc holds the same index";
        std::string check;
        EXPECT_EQ(RunProgram({"sha256sum", "--strict", "-c", "SHA256SUMS"}, &check,
                             m_tree.Path() + "/extracted-" + image),
                  0)
            << check;
        files.erase("SET-INDEX.TXT");
        files.erase("SHA256SUMS");
        for (const auto& [name, bytes] : files)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(source.count(name), 1u);
            EXPECT_EQ(bytes, source[name]);
            EXPECT_EQ(discOf.count(name), 0u) << "on two discs";
            discOf[name] = number;
        }
    }
    EXPECT_EQ(ImagesMade(), (std::vector<std::string>{"SET (1 of 3).iso", "SET (2 of 3).iso",
                                                      "SET (3 of 3).iso"}));
    // Every document on a disc, in the order made, and the index says which.
    ASSERT_EQ(discOf.size(), source.size());
    std::string expectedIndex =
        "Documents of SET on 3 discs: disc number, its volume name, the document\r\n";
    int last = 1;
    for (const std::string& name : order)
    {
        EXPECT_GE(discOf[name], last) << name;
        last = discOf[name];
        expectedIndex += std::to_string(last) + "\tSET " + std::to_string(last) + " of 3\t" +
                         name + "\r\n";
    }
    EXPECT_EQ(last, 3);
    EXPECT_EQ(firstIndex, expectedIndex);
    EXPECT_TRUE(Leftovers().empty());
}

// A document no disc of the set can hold is refused by name and size, before anything is
// written.
TEST_F(WriteEndToEndTest, ADocumentLargerThanADiscOfTheSetIsRefusedByName)
{
    m_tree.Write("work/BIGSET/small.pdf", RandomBytes(10000, 7));
    m_tree.Write("work/BIGSET/huge.pdf", RandomBytes(1 << 20, 8));
    std::string output;
    EXPECT_NE(BurnVolume("BIGSET", "BIGSET/*.*", {"--disc", "1", "--of", "2", "--disc_blocks", "400"},
                         &output),
              0)
        << output;
    EXPECT_NE(output.find("The document huge.pdf (1048576 bytes, 1 MB) is larger than one disc "
                          "holds (0 MB): it cannot be written. Nothing was written."),
              std::string::npos)
        << output;
    EXPECT_TRUE(ImagesMade().empty());
    EXPECT_FALSE(fs::exists(m_images + "/.drive/disc.iso"));
    EXPECT_TRUE(Leftovers().empty());
}

} // namespace
