// The base of every test: it fails a test that leaves a global block, a GDI
// object, a device context, a heap node or an open file behind, or a fault
// armed.
#pragma once

#include "ZebSaveBmp/platform/testing.h"

#include <gtest/gtest.h>

#include <string>

#ifndef ERROR_INVALID_BITMAP
// The code that tests make injected GDI failures leave; the system's
// headers do not name it.
#define ERROR_INVALID_BITMAP 1418L
#endif

namespace zeb::test
{

std::string Describe(const zeb::testing::Census& c);

class Test : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    zeb::testing::Census m_before;
};

// The public corpus's directory, or "" when the tests run without it (those
// of its own files then skip, unless the build requires the corpus, when
// they fail; the others run on our corpus alone).
std::string TestDataDir();
// Where the public corpus is looked for: the environment's ZEB_TESTDATA_DIR,
// else the build's; "" when neither names one.
std::string TestDataSought();
// Whether a missing corpus fails the corpus tests (CI) or skips them.
bool TestDataRequired();

// Writes "file:line: test: the stand-in leaves <standIn>, this platform
// <native>" when the two codes differ.
void NoteNativeCode(const char* file, int line, DWORD standIn, DWORD native);

// A path as the platform's file operations take it: on Windows a POSIX
// absolute path of the build machine becomes the same path on Wine's Z:
// drive; elsewhere the path itself.
std::string NativePath(const std::string& path);

// A directory of its own for a test's files, removed afterwards.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const
    {
        return m_path;
    }
    std::string File(const std::string& name) const
    {
        return m_path + "/" + name;
    }

  private:
    std::string m_path;
};

} // namespace zeb::test

// Ends the current test when the corpus is missing: a skip, or a failure
// when the build requires the corpus.
#define ZEB_NEED_TESTDATA()                                                                        \
    do                                                                                             \
    {                                                                                              \
        if (zeb::test::TestDataDir().empty())                                                      \
        {                                                                                          \
            if (zeb::test::TestDataRequired())                                                     \
            {                                                                                      \
                FAIL() << "the bmpsuite corpus is required but is not at \""                       \
                       << zeb::test::TestDataSought() << "\" (ZEB_TESTDATA_DIR)";                  \
            }                                                                                      \
            GTEST_SKIP() << "checks the bmpsuite corpus's own files, which are not at \""          \
                         << zeb::test::TestDataSought()                                            \
                         << "\"; set ZEB_TESTDATA_DIR to the directory of its g/, b/ and ref/";    \
        }                                                                                          \
    } while (0)

// Ends the current test on the native build: the census, fault injection and
// interposed GDI answers exist only on the stand-in.
#define ZEB_NEED_STANDIN()                                                                         \
    do                                                                                             \
    {                                                                                              \
        if (!ZEB_HAS_STANDIN)                                                                      \
        {                                                                                          \
            GTEST_SKIP() << "needs the stand-in's census, fault injection or GDI hooks";           \
        }                                                                                          \
    } while (0)

// The code a refused call leaves, checked on the stand-in only: the platform
// leaves codes of its own (Wine often none), and which ones Windows leaves is
// not known to these tests. Natively a code other than the stand-in's is
// written to the test's output, so that a run lists where they differ.
#define ZEB_EXPECT_STANDIN_CODE(code)                                                              \
    do                                                                                             \
    {                                                                                              \
        if (ZEB_HAS_STANDIN)                                                                       \
        {                                                                                          \
            EXPECT_EQ(GetLastError(), DWORD(code));                                                \
        }                                                                                          \
        else                                                                                       \
        {                                                                                          \
            zeb::test::NoteNativeCode(__FILE__, __LINE__, DWORD(code), GetLastError());            \
        }                                                                                          \
    } while (0)
