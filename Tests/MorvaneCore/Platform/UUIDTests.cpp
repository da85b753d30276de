/*
 * Checks the text form, parsing, random creation, ordering and hashing of 16-byte identifiers. One
 * sample id appears both as bytes and as text, so writing and parsing are tested against a fixed
 * answer and not only against each other. Random ids are judged over a batch of 2000, where the
 * fixed bits must hold and the others must vary. The last test forks, because a child begins with
 * a copy of its parent's memory, including any state of the generator.
 */
#include "MorvaneCore/Platform/UUID.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

namespace morvane {
namespace {

// The same id as the E621E1F8 texts in these tests. The text groups these bytes as 4, 2, 2, 2 and
// 6, giving 8, 4, 4, 4 and 12 digits.
const UUID::Bytes sampleBytes = {0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A,
                                 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F};

TEST(UUIDTests, WritesCanonicalUpperAndLowerCaseText) {
    const UUID uuid(sampleBytes);
    EXPECT_EQ(uuid.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid.lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUIDTests, ParsesOnlyTheHyphenatedHexadecimalForm) {
    struct Case {
        const char* name;
        std::string_view text;
        bool reads;
    };
    // Several refused texts still have the right length of 36, so only the check of each position
    // can reject them. The one with the embedded NUL is 35 good characters plus the NUL, with the
    // length given by hand because a view made from the literal alone would stop short of it.
    const Case cases[] = {
        {"upper case", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"lower case", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"mixed case", "e621E1f8-C36c-495a-93Fc-0c247A3E6e5f", true},
        {"braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
        {"urn prefix", "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"leading space", " E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"trailing newline", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", false},
        {"no hyphens", "E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"hyphen moved", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", false},
        {"hyphen replaced", "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", false},
        {"non-hex letter", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"non-hex last digit", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
        {"sign inside a group", "E621E1F8-+36C-495A-93FC-0C247A3E6E5F", false},
        {"extra hyphen in place of a digit", "E621E1F8-C36C-495A-93FC-0C247A3E-E5F", false},
        {"byte above ASCII",
         "E621E1F8-C36C-495A-93FC-0C247A3E6E"
         "\xB5"
         "F",
         false},
        {"one digit short", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"one digit long", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", false},
        {"empty", "", false},
        {"embedded NUL", std::string_view("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = UUID::fromString(c.text);
        // Fatal on a mismatch, because the bytes are read through the optional just after.
        ASSERT_EQ(parsed.has_value(), c.reads);
        if (c.reads) {
            EXPECT_EQ(parsed->bytes(), sampleBytes);
        }
    }
}

TEST(UUIDTests, RandomIdsAreVersionFourVariantOneAndDistinct) {
    std::set<UUID> seen;
    for (int k = 0; k < 2000; ++k) {
        const UUID uuid = UUID::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 0b10);
        const std::string text = uuid.uuidString();
        // Eight digits, a hyphen, four digits and another hyphen put the high half of byte 6 at
        // index 14.
        ASSERT_EQ(text[14], '4');
        EXPECT_EQ(UUID::fromString(text), uuid);
        EXPECT_EQ(UUID::fromString(uuid.lowercaseString()), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // Every other bit must vary: a stuck byte would show up as a constant across all the ids.
    UUID::Bytes ored{};
    UUID::Bytes anded;
    // All ones is the neutral start for the AND, as all zeros is for the OR. After the loop, a one
    // left in anded was set in every id, and a zero left in ored was set in none.
    anded.fill(0xFF);
    for (const UUID& uuid : seen) {
        for (std::size_t k = 0; k < 16; ++k) {
            ored[k] |= uuid.bytes()[k];
            anded[k] &= uuid.bytes()[k];
        }
    }
    // The version 0100 fills the high half of byte 6: its one is 0x40 and its zeros are 0xB0. The
    // variant 10 fills the top two bits of byte 8: 0x80 and 0x40. A free bit staying the same
    // through 2000 random ids by chance is out of the question in practice.
    const UUID::Bytes fixedOnes = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const UUID::Bytes fixedZeros = {0, 0, 0, 0, 0, 0, 0xB0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(anded[k], fixedOnes[k]);
        // The complement is computed as an int, so it has to be cut back to eight bits before
        // comparing.
        EXPECT_EQ(static_cast<std::uint8_t>(~ored[k]), fixedZeros[k]);
    }
}

TEST(UUIDTests, EqualityOrderAndHashFollowTheBytes) {
    UUID::Bytes other = sampleBytes;
    other[15] ^= 1;
    const UUID a(sampleBytes);
    const UUID b(other);
    // The parsed side is an optional, so a failed parse would make this comparison fail too.
    EXPECT_EQ(a, UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_NE(a, b);
    EXPECT_LT(b, a); // the last byte 0x5F became 0x5E: bytes order lexicographically
    EXPECT_GT(UUID(sampleBytes), UUID());
    EXPECT_EQ(a.hash(), UUID(sampleBytes).hash());
    EXPECT_NE(a.hash(), b.hash());
    // Equal ids must have equal hashes for the set to merge them: three go in, two remain.
    const std::unordered_set<UUID> set = {a, b, UUID(sampleBytes)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(UUIDTests, AForkedChildNeverMintsItsParentsNextIds) {
    (void)UUID::random(); // the parent now holds buffered random bytes
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe and its exit status, not through assertions. It leaves
    // with _exit so that it neither returns into the test runner nor flushes output buffers copied
    // from the parent.
    if (child == 0) {
        const UUID::Bytes bytes = UUID::random().bytes();
        const bool written = ::write(pipeEnds[1], bytes.data(), bytes.size()) == 16;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    UUID::Bytes childBytes{};
    // Blocks until the child writes. The parent has closed its own writing end by now, so a child
    // that dies without writing gives end of file here and not an endless wait.
    ASSERT_EQ(::read(pipeEnds[0], childBytes.data(), childBytes.size()), 16);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's next id is drawn after the fork. If both processes went on from the same copied
    // generator state, the two ids would be equal.
    EXPECT_NE(UUID(childBytes), UUID::random());
}

} // namespace
} // namespace morvane
