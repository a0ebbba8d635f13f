// The layers of the tree, read from the sources' include lines: the engine includes
// nothing of the wizard and no widget code, the engine's files include each other in
// no loop, the wizard state stands on nothing with a GUI, and the window base class
// includes none of the classes derived from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path kSource = fs::path(LEDGERLY_SOURCE_DIR) / "src";

struct SourceFile
{
    std::string path;                  // relative to src/, "burn/WriteDisc.cpp"
    std::vector<std::string> includes; // quoted includes, "burn/EngineResult.h"
    std::vector<std::string> systemIncludes;
    std::string text;
};

std::vector<SourceFile> ReadFolder(const std::string& folder)
{
    std::vector<SourceFile> files;
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    const std::regex angled(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        SourceFile file;
        file.path = fs::relative(entry.path(), kSource).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
        {
            file.text += line + "\n";
            if (std::regex_search(line, match, quoted))
                file.includes.push_back(match[1]);
            else if (std::regex_search(line, match, angled))
                file.systemIncludes.push_back(match[1]);
        }
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

TEST(Layers, TheSourcesAreFound)
{
    // Every check below reads these folders; an empty read would pass them all.
    for (const char* folder : {"burn", "state", "platform/ui/qt"})
    {
        SCOPED_TRACE(folder);
        EXPECT_GT(ReadFolder(folder).size(), 1u);
    }
}

struct FolderRule
{
    const char* folder;
    std::vector<std::string> forbiddenPrefixes;
};

TEST(Layers, FoldersIncludeNothingAboveThem)
{
    const std::vector<std::string> wizard = {"app/",     "burnui/", "scan/",
                                             "project/", "pdf/",    "widgets/"};
    std::vector<std::string> engine = wizard;
    engine.push_back("platform/ui/qt/");
    std::vector<std::string> state = engine;
    state.push_back("burn/");
    const FolderRule rules[] = {
        {"burn", engine},
        {"state", state},
    };
    for (const FolderRule& rule : rules)
        for (const SourceFile& file : ReadFolder(rule.folder))
            for (const std::string& include : file.includes)
                for (const std::string& prefix : rule.forbiddenPrefixes)
                    EXPECT_FALSE(StartsWith(include, prefix))
                        << file.path << " includes " << include;
}

TEST(Layers, TheWizardStateUsesNoGuiLibrary)
{
    for (const SourceFile& file : ReadFolder("state"))
        for (const std::string& include : file.systemIncludes)
            EXPECT_NE(include.front(), 'Q') << file.path << " includes <" << include << ">";
}

// The modules of a folder (a header and its source file are one module) and the
// modules each one includes.
std::map<std::string, std::set<std::string>> ModuleGraph(const std::string& folder)
{
    const auto moduleOf = [](const std::string& path) { return path.substr(0, path.rfind('.')); };
    std::map<std::string, std::set<std::string>> graph;
    for (const SourceFile& file : ReadFolder(folder))
    {
        const std::string module = moduleOf(file.path);
        graph[module];
        for (const std::string& include : file.includes)
            if (StartsWith(include, folder + "/") && moduleOf(include) != module)
                graph[module].insert(moduleOf(include));
    }
    return graph;
}

// A loop of the graph as "a -> b -> a", or empty when there is none.
std::string FindLoop(const std::map<std::string, std::set<std::string>>& graph)
{
    enum class Mark
    {
        None,
        OnPath,
        Done
    };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::string loop;
    std::function<bool(const std::string&)> visit = [&](const std::string& module)
    {
        marks[module] = Mark::OnPath;
        path.push_back(module);
        const auto it = graph.find(module);
        if (it != graph.end())
            for (const std::string& next : it->second)
            {
                if (marks[next] == Mark::OnPath)
                {
                    auto from = std::find(path.begin(), path.end(), next);
                    for (; from != path.end(); ++from)
                        loop += *from + " -> ";
                    loop += next;
                    return true;
                }
                if (marks[next] == Mark::None && visit(next))
                    return true;
            }
        path.pop_back();
        marks[module] = Mark::Done;
        return false;
    };
    for (const auto& [module, edges] : graph)
        if (marks[module] == Mark::None && visit(module))
            return loop;
    return {};
}

TEST(Layers, TheEnginesFilesIncludeEachOtherInNoLoop)
{
    EXPECT_EQ(FindLoop(ModuleGraph("burn")), "");
}

TEST(Layers, ALoopIsFound)
{
    const std::map<std::string, std::set<std::string>> graph = {
        {"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}, {"d", {}}};
    EXPECT_EQ(FindLoop(graph), "b -> c -> b");
    EXPECT_EQ(FindLoop({{"a", {"b"}}, {"b", {}}}), "");
}

TEST(Layers, TheWindowBaseClassIncludesNoneOfItsSubclasses)
{
    // Every class of the tree derived from CWnd, directly or through another one, and
    // the header that declares it.
    const std::regex derived(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+))");
    std::map<std::string, std::pair<std::string, std::string>> bases; // class -> base, header
    for (const char* folder : {"platform/ui/qt", "app", "scan", "burnui", "project", "widgets"})
        for (const SourceFile& file : ReadFolder(folder))
        {
            if (!file.path.ends_with(".h"))
                continue;
            for (std::sregex_iterator it(file.text.begin(), file.text.end(), derived), end;
                 it != end; ++it)
                bases[(*it)[1]] = {(*it)[2], file.path};
        }
    std::set<std::string> subclassHeaders;
    for (const auto& [name, baseAndHeader] : bases)
    {
        std::string base = baseAndHeader.first;
        for (int depth = 0; depth < 16 && base != "CWnd" && bases.contains(base); ++depth)
            base = bases[base].first;
        if (base == "CWnd")
            subclassHeaders.insert(baseAndHeader.second);
    }
    // The control classes and the pages at least must have been recognised.
    EXPECT_TRUE(subclassHeaders.contains("platform/ui/qt/CButton.h"));
    EXPECT_TRUE(subclassHeaders.contains("platform/ui/qt/CPropertyPageEx.h"));
    for (const SourceFile& file : ReadFolder("platform/ui/qt"))
    {
        if (file.path != "platform/ui/qt/CWnd.h" && file.path != "platform/ui/qt/CWnd.cpp")
            continue;
        for (const std::string& include : file.includes)
            EXPECT_FALSE(subclassHeaders.contains(include)) << file.path << " includes " << include;
    }
}

} // namespace
