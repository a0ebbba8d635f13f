/*
 * Loads a small module through the dynlib wrapper, calls a function found in it, and checks that
 * unloading really removes it and that failures leave a readable text.
 */
#include "platform/dynlib/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

namespace dynlib = platform::dynlib;

TEST(DynamicLibrary, LoadFindUnload)
{
    void* module = dynlib::Load(DYNLIB_TEST_MODULE);
    ASSERT_NE(module, nullptr) << dynlib::LastError();
    using Answer = int();
    // FindSymbol gives an untyped address, so nothing checks this cast: it must match the module's
    // own declaration, which takes no arguments and returns int.
    auto* answer = reinterpret_cast<Answer*>(dynlib::FindSymbol(module, "DynlibTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(dynlib::FindSymbol(module, "NoSuchFunction"), nullptr);
    EXPECT_NE(dynlib::LastError().find("NoSuchFunction"), std::string::npos) << dynlib::LastError();
    EXPECT_TRUE(dynlib::IsLoaded(DYNLIB_TEST_MODULE));
    EXPECT_TRUE(dynlib::Unload(module));
    // RTLD_NOLOAD only reports a module that is still resident, so null here shows that Unload
    // dropped the last reference.
    EXPECT_EQ(dlopen(DYNLIB_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "unloaded";
    EXPECT_FALSE(dynlib::IsLoaded(DYNLIB_TEST_MODULE)) << "asking loads nothing";
}

TEST(DynamicLibrary, FailuresKeepTheirText)
{
    EXPECT_EQ(dynlib::Load("/no/such/folder/libnothing.so"), nullptr);
    EXPECT_NE(dynlib::LastError().find("libnothing.so"), std::string::npos) << dynlib::LastError();
    EXPECT_EQ(dynlib::Load("/etc/hostname"), nullptr) << "not a module";
    EXPECT_FALSE(dynlib::LastError().empty());
    EXPECT_EQ(dynlib::FindSymbol(nullptr, "x"), nullptr);
    EXPECT_TRUE(dynlib::Unload(nullptr));
}

} // namespace
