// The layers of the tree, read from the sources' include lines: the engine includes
// nothing of the wizard and no widget code, the engine's files include each other in
// no loop, the wizard state stands on nothing with a GUI, and the window base class
// includes none of the classes derived from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The name between the delimiters of an include line ("#include "x.h"" or
// "#include <x>"), or empty when the line is none; `quoted` tells which it was.
std::string IncludedName(const std::string& line, bool& quoted)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return {};
    quoted = line[at] == '"';
    const std::size_t end = line.find(quoted ? '"' : '>', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

std::vector<SourceFile> ReadFolder(const std::string& folder)
{
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        SourceFile file;
        file.path = fs::relative(entry.path(), kSource).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
        {
            file.text += line + "\n";
            bool quoted = false;
            const std::string name = IncludedName(line, quoted);
            if (!name.empty())
                (quoted ? file.includes : file.systemIncludes).push_back(name);
        }
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// The text as identifiers and single punctuation characters.
std::vector<std::string> Tokens(const std::string& text)
{
    const auto isWord = [](char c)
    { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < text.size();)
    {
        if (std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        else if (isWord(text[i]))
        {
            std::size_t end = i;
            while (end < text.size() && isWord(text[end]))
                ++end;
            tokens.push_back(text.substr(i, end - i));
            i = end;
        }
        else
            tokens.emplace_back(1, text[i++]);
    }
    return tokens;
}

// Every "class Name [final] : public Base" of the text, as (Name, Base).
std::vector<std::pair<std::string, std::string>> DerivedClasses(const std::string& text)
{
    const std::vector<std::string> t = Tokens(text);
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i + 4 < t.size(); ++i)
    {
        if (t[i] != "class")
            continue;
        std::size_t colon = i + 2;
        if (t[colon] == "final")
            ++colon;
        if (colon + 2 < t.size() && t[colon] == ":" && t[colon + 1] == "public")
            found.emplace_back(t[i + 1], t[colon + 2]);
    }
    return found;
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

TEST(Layers, IncludesAndDerivedClassesAreRead)
{
    bool quoted = false;
    EXPECT_EQ(IncludedName("#include \"burn/RunEngine.h\"", quoted), "burn/RunEngine.h");
    EXPECT_TRUE(quoted);
    EXPECT_EQ(IncludedName("  #  include <QWidget>  // why", quoted), "QWidget");
    EXPECT_FALSE(quoted);
    EXPECT_EQ(IncludedName("// #include \"x.h\"", quoted), "");
    EXPECT_EQ(
        DerivedClasses("class A;\nclass CButton : public CWnd\n{\nclass B final : public "
                       "CButton {};"),
        (std::vector<std::pair<std::string, std::string>>{{"CButton", "CWnd"}, {"B", "CButton"}}));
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
    std::map<std::string, std::pair<std::string, std::string>> bases; // class -> base, header
    for (const char* folder : {"platform/ui/qt", "app", "scan", "burnui", "project", "widgets"})
        for (const SourceFile& file : ReadFolder(folder))
        {
            if (!file.path.ends_with(".h"))
                continue;
            for (const auto& [name, base] : DerivedClasses(file.text))
                bases[name] = {base, file.path};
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

// Qt's event queues hand work between threads under locks the thread sanitizer cannot
// see; one call (QueueCall) says what they guarantee. A queued call made around it would
// bring back the reports that hide real races, or hide them again under a suppression.
TEST(Layers, CallsQueuedThroughQtGoThroughQueueCall)
{
    for (const SourceFile& file : ReadFolder("."))
    {
        if (file.path == "platform/ui/qt/QueuedCall.h")
            continue;
        EXPECT_EQ(file.text.find("QMetaObject::invokeMethod"), std::string::npos)
            << file.path << " queues a call past ui::qt::QueueCall";
    }
}

} // namespace
