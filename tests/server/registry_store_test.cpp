// The registry calls behave by the Win32 rules that registration relies on. The
// same tests run natively against the in-memory store and on Windows against the
// system registry, so the store is held to what the system does.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/registry_reader.h"

namespace glint::test {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// Every key that the fixture's helpers make lies below kBase, so deleting that one tree clears all
// that a test left behind.
const RegistryRoot kRoot = RegistryRoot::LocalMachine;
const std::string kBase = "SOFTWARE\\glintfx store test";

class RegistryStore : public testing::Test {
  protected:
    // Clearing before the test as well as after it matters where the registry outlives the
    // process: a run that was killed before TearDown leaves its keys for the next one. On a first
    // run there is nothing to delete, which DeleteTree accepts.
    void SetUp() override { DeleteTree(kRoot, kBase); }
    void TearDown() override { DeleteTree(kRoot, kBase); }

    static std::string Path(const std::string& relative) { return kBase + "\\" + relative; }

    // The caller owns the returned handle and must close it. A failure is recorded but does not
    // end the test, so tests that write through the handle first assert that it is not null.
    RegistryKey Create(const std::string& relative) {
        RegistryKey key = nullptr;
        EXPECT_EQ(platform::RegistryCreateKey(kRoot, Path(relative).c_str(), &key),
                  platform::kRegistryOk);
        return key;
    }
    // Hands the status back unchecked, since refusals are as much an expected answer here as
    // success.
    platform::RegistryStatus Delete(const std::string& relative) {
        return platform::RegistryDeleteKey(kRoot, Path(relative).c_str());
    }
};

TEST_F(RegistryStore, CreateMakesMissingParentsAndOpensExistingKeysWithoutCase) {
    // SetUp removed kBase too, so this one call has to make kBase, Alpha and Beta on its way to
    // Gamma.
    platform::RegistryCloseKey(Create("Alpha\\Beta\\Gamma"));
    EXPECT_TRUE(KeyExists(kRoot, Path("alpha\\BETA\\gamma")));
    platform::RegistryCloseKey(Create("ALPHA\\beta"));  // opens, does not duplicate
    const KeyContents alpha = ReadKey(kRoot, Path("alpha"));
    EXPECT_EQ(alpha.subKeys, std::vector<std::string>{"Beta"}) << "keeps the first spelling";
    // Had ALPHA been made beside Alpha, this list would hold two names.
    EXPECT_EQ(ReadKey(kRoot, kBase).subKeys, std::vector<std::string>{"Alpha"});
}

TEST_F(RegistryStore, OpeningAMissingKeyIsReported) {
    // Starts as a non-null dummy, so that the null seen below must have been written by the failed
    // call.
    RegistryKey key = reinterpret_cast<RegistryKey>(1);
    EXPECT_EQ(platform::RegistryOpenKey(kRoot, Path("Missing").c_str(), &key),
              platform::kRegistryNotFound);
    EXPECT_EQ(key, nullptr);
}

// Each deletion: the key named, what the store must answer, and which keys are
// left of Alpha\Beta\Gamma afterwards.
struct DeleteCase {
    const char* key;
    platform::RegistryStatus status;
    // The state once this row's deletion and all those before it have run.
    bool alphaAfter, betaAfter, gammaAfter;
};

TEST_F(RegistryStore, PlainDeletionRefusesKeysWithSubkeysAndReportsMissingOnes) {
    platform::RegistryCloseKey(Create("Alpha\\Beta\\Gamma"));
    // The rows share one tree and depend on their order. Beta is refused in the second row while
    // Gamma exists; the fifth row deletes Gamma, so the sixth finds it missing and the seventh may
    // delete Beta. A row added or moved changes what the later ones must expect.
    const DeleteCase cases[] = {
        {"Alpha", platform::kRegistryAccessDenied, true, true, true},
        {"Alpha\\Beta", platform::kRegistryAccessDenied, true, true, true},
        {"Alpha\\Missing", platform::kRegistryNotFound, true, true, true},
        {"Missing\\Beta", platform::kRegistryNotFound, true, true, true},
        {"ALPHA\\beta\\GAMMA", platform::kRegistryOk, true, true, false},
        {"Alpha\\Beta\\Gamma", platform::kRegistryNotFound, true, true, false},
        {"alpha\\beta", platform::kRegistryOk, true, false, false},
        {"Alpha", platform::kRegistryOk, false, false, false},
        {"Alpha", platform::kRegistryNotFound, false, false, false},
    };
    for (const DeleteCase& c : cases) {
        // The trace shows only the key. Alpha stands in three rows, told apart by the status each
        // expects.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Delete(c.key), c.status);
        EXPECT_EQ(KeyExists(kRoot, Path("Alpha")), c.alphaAfter);
        EXPECT_EQ(KeyExists(kRoot, Path("Alpha\\Beta")), c.betaAfter);
        EXPECT_EQ(KeyExists(kRoot, Path("Alpha\\Beta\\Gamma")), c.gammaAfter);
    }
}

TEST_F(RegistryStore, ValuesAreNamedWithoutCaseAndKeepTheirBytes) {
    RegistryKey key = Create("Values");
    ASSERT_NE(key, nullptr);
    // Sizes count the terminator: "default" is 7 characters and is stored as 8 bytes.
    EXPECT_EQ(platform::RegistrySetString(key, "", "default", 8), platform::kRegistryOk);
    EXPECT_EQ(platform::RegistrySetString(key, "Name", "one", 4), platform::kRegistryOk);
    // Differs from the value before only in case, so it must replace "one" instead of adding a
    // third value.
    EXPECT_EQ(platform::RegistrySetString(key, "NAME", "second", 7), platform::kRegistryOk);

    char data[16] = {};
    uint32_t type = 0;
    // The size is the buffer's capacity going in and the value's length coming out, so it is set
    // again before each query. Left at the 7 bytes of "second", it would be too small for the 8 of
    // "default".
    uint32_t size = sizeof data;
    EXPECT_EQ(platform::RegistryQueryValue(key, "name", &type, data, &size), platform::kRegistryOk);
    EXPECT_EQ(type, platform::kRegistryString);
    EXPECT_EQ(std::string(data, size), Terminated("second"));
    // A null name is the default value, as an empty one.
    size = sizeof data;
    EXPECT_EQ(platform::RegistryQueryValue(key, nullptr, &type, data, &size),
              platform::kRegistryOk);
    EXPECT_EQ(std::string(data, size), Terminated("default"));
    // Too small a buffer: the size is reported.
    size = 3;
    EXPECT_EQ(platform::RegistryQueryValue(key, "Name", &type, data, &size),
              platform::kRegistryMoreData);
    // Six characters and the terminator of "second", not the 3 bytes offered.
    EXPECT_EQ(size, 7u);
    size = sizeof data;
    EXPECT_EQ(platform::RegistryQueryValue(key, "Other", &type, data, &size),
              platform::kRegistryNotFound);
    platform::RegistryCloseKey(key);

    // Three writes leave two values, the default one and Name.
    EXPECT_EQ(ReadKey(kRoot, Path("Values")).values.size(), 2u);
}

TEST_F(RegistryStore, AHandleToADeletedKeyRefusesWrites) {
    RegistryKey key = Create("Doomed");
    ASSERT_NE(key, nullptr);
    // The deletion succeeds although a handle to the key is still open. That handle stays valid
    // for closing, but a write through it must fail and must not bring the key back.
    EXPECT_EQ(Delete("Doomed"), platform::kRegistryOk);
    EXPECT_EQ(platform::RegistrySetString(key, "Name", "x", 2), platform::kRegistryKeyDeleted);
    EXPECT_EQ(platform::RegistryCloseKey(key), platform::kRegistryOk);
    EXPECT_FALSE(KeyExists(kRoot, Path("Doomed")));
}

TEST_F(RegistryStore, EmptyPathComponentsAreSkippedAndEmptyNamesRefused) {
    // Path adds a separator of its own, so the name has two before Outer, two before Inner and one
    // at the end.
    platform::RegistryCloseKey(Create("\\Outer\\\\Inner\\"));
    EXPECT_EQ(ReadKey(kRoot, kBase).subKeys, std::vector<std::string>{"Outer"});
    EXPECT_EQ(ReadKey(kRoot, Path("Outer")).subKeys, std::vector<std::string>{"Inner"});
    // Called directly because Delete would put kBase in front of the name. Which error comes back
    // is left open.
    EXPECT_NE(platform::RegistryDeleteKey(kRoot, ""), platform::kRegistryOk);
}

}  // namespace
}  // namespace glint::test
