// Writes the project file of argv[1] in the working folder with the size argv[2] and
// argv[3] document paths, the way Finish keeps a project. Exit code 0 on success.
#include "project/ProjectStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::vector<std::string> documents;
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i)
        documents.push_back("/home/user/Ledgerly/" + std::string(argv[1]) + "/document-" +
                            std::to_string(i) + ".pdf");
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    return project::WriteProjectFile(argv[1], size, documents) ? 0 : 1;
}
