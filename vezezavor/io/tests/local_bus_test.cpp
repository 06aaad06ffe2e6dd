/*
 * Tests of LocalBus, the sandboxed file access of vezezavor::io, run against a real temporary
 * folder. For each test, the fixture builds a fresh tree in which "game" sits beside "outside" and
 * below a file "above.txt". A bus is then built on "game", and sometimes also on a save folder.
 * Loads, saves, file_exists and check_save_path are driven with traversals, symbolic links, NUL
 * bytes, FIFOs and oversized files, and each exact error text is checked. One test calls
 * detail::replace_file directly with a callback that stops it before its rename.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../src/replace_file.hpp"
#include "temp_dir.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor::io {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The label and limit in a cap appear in the refusal text, as the picture-cap test shows. Here the
// limit is 1 << 20 = 1048576 bytes, well above the 200000-byte file of the base64 test.
constexpr LoadCap kTestCap{"file", 1 << 20};

// A game folder "game" beside a folder "outside" that it must not reach.
class LocalBusTest : public ::testing::Test {
  protected:
    // The top folder ends up with exactly three entries: game, outside and above.txt.
    // FixedErrorTexts counts those three to show that saves refused at the root created nothing
    // beside them.
    LocalBusTest() : game(top.path() / "game"), outside(top.path() / "outside") {
        fs::create_directories(game);
        fs::create_directories(outside);
        top.write("game/level.txt", "level one");
        top.write("outside/secret.txt", "secret");
        top.write("above.txt", "above");
    }

    // Folds success and failure into one string so a single EXPECT_EQ checks both the outcome and
    // the text. The "<ok: ...>" wrapper keeps an empty file, "<ok: >", apart from an empty error
    // message.
    std::string error_of(const IoResult<std::string>& result) {
        return result ? "<ok: " + *result + ">" : result.error();
    }

    TempDir top;
    fs::path game;
    fs::path outside;
};

// Restores the working directory when the test ends.
class WorkingDirectory {
  public:
    // The old directory is read before changing it, so the destructor can restore it. The
    // destructor also runs when an ASSERT leaves the test body early.
    explicit WorkingDirectory(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingDirectory() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

TEST_F(LocalBusTest, WithoutRootsTheWorkingDirectoryIsTheRoot) {
    // The bus is an optional so it can be built while the working directory is "game" and still be
    // used after the guard restores the old directory. This shows that the root is fixed when the
    // bus is constructed.
    std::optional<LocalBus> bus;
    {
        WorkingDirectory in_game(game);
        bus.emplace(std::nullopt);
    }
    ASSERT_TRUE(bus->game_root().has_value());
    EXPECT_EQ(error_of(bus->load_text("level.txt", kTestCap)), "<ok: level one>");
    EXPECT_EQ(error_of(bus->load_text("../above.txt", kTestCap)),
              "Access denied: path '../above.txt' is outside the game directory");
    // An absolute path is mapped inside the root rather than refused. "outside/secret.txt"
    // therefore becomes a missing file under game, which gives "No such file" instead of "Access
    // denied".
    EXPECT_EQ(error_of(bus->load_text((outside / "secret.txt").string(), kTestCap)),
              "Cannot read '" + (outside / "secret.txt").string() + "': No such file or directory");
    EXPECT_FALSE(bus->file_exists((outside / "secret.txt").string()));
    ASSERT_TRUE(bus->save_text("new.txt", "n").has_value());
    EXPECT_EQ(read_file(game / "new.txt"), "n");
}

TEST_F(LocalBusTest, LeadingSlashesAndBackslashesNameTheRoot) {
    const LocalBus bus(game);
    // Every one of these spellings is expected to reach game/level.txt: plain, a leading slash, a
    // mixed run of slashes and backslashes, or a leading "./".
    for (const char* path : {"level.txt", "/level.txt", "//\\\\level.txt", "./level.txt"}) {
        EXPECT_EQ(error_of(bus.load_text(path, kTestCap)), "<ok: level one>") << path;
    }
    // An absolute path is taken as one inside the root.
    ASSERT_TRUE(bus.save_text((outside / "made.txt").string(), "x").has_value());
    EXPECT_FALSE(fs::exists(outside / "made.txt"));
    // relative_path() drops the leading "/". As a result, /tmp/…/outside/made.txt is expected
    // under game/tmp/…/outside/made.txt.
    EXPECT_TRUE(fs::exists(game / fs::path(outside).relative_path() / "made.txt"));
}

TEST_F(LocalBusTest, ClimbingOutIsRefused) {
    const LocalBus bus(game);
    // A refusal reads differently depending on whether the target exists. An existing file above
    // the root gives "Access denied", while the missing "../missing.txt" gives "Path traversal not
    // allowed".
    EXPECT_EQ(error_of(bus.load_text("../above.txt", kTestCap)),
              "Access denied: path '../above.txt' is outside the game directory");
    EXPECT_EQ(error_of(bus.load_text("../missing.txt", kTestCap)),
              "Path traversal not allowed: ../missing.txt");
    EXPECT_EQ(error_of(bus.load_text("../outside/secret.txt", kTestCap)),
              "Access denied: path '../outside/secret.txt' is outside the game directory");
    EXPECT_FALSE(bus.save_text("../above.txt", "x").has_value());
    EXPECT_FALSE(bus.save_text("../new.txt", "x").has_value());
    EXPECT_EQ(read_file(top.path() / "above.txt"), "above");
    EXPECT_FALSE(fs::exists(top.path() / "new.txt"));
    EXPECT_FALSE(bus.file_exists("../above.txt"));
}

// "gamex" begins with the text "game". A bare string-prefix check would treat it as inside the
// root, so it must be refused.
TEST_F(LocalBusTest, SiblingFolderSharingThePrefixIsOutside) {
    top.write("gamex/file.txt", "sibling");
    const LocalBus bus(game);
    EXPECT_EQ(error_of(bus.load_text("../gamex/file.txt", kTestCap)),
              "Access denied: path '../gamex/file.txt' is outside the game directory");
}

TEST_F(LocalBusTest, SymbolicLinksPointingOutAreRefused) {
    // One link points to a file outside the root and one to a folder outside it. Reads and saves
    // through either must be refused.
    fs::create_symlink(outside / "secret.txt", game / "link.txt");
    fs::create_directory_symlink(outside, game / "dirlink");
    const LocalBus bus(game);
    EXPECT_EQ(error_of(bus.load_text("link.txt", kTestCap)),
              "Access denied: path 'link.txt' is outside the game directory");
    EXPECT_EQ(error_of(bus.load_text("dirlink/secret.txt", kTestCap)),
              "Access denied: path 'dirlink/secret.txt' is outside the game directory");
    EXPECT_FALSE(bus.save_text("link.txt", "x").has_value());
    EXPECT_FALSE(bus.save_text("dirlink/new.txt", "x").has_value());
    // A link among the existing folders of a path whose last folders are
    // missing must not let the save escape either.
    auto refused = bus.save_text("dirlink/missing/deeper/new.txt", "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Access denied: path 'dirlink/missing/deeper/new.txt' is outside the game directory");
    // A refused save must not create the missing folders on the far side of the link, so no
    // outside/missing may appear.
    EXPECT_FALSE(fs::exists(outside / "missing"));
    EXPECT_EQ(read_file(outside / "secret.txt"), "secret");
    EXPECT_FALSE(bus.file_exists("link.txt"));
}

TEST_F(LocalBusTest, LinksInsideTheRootAreFollowed) {
    fs::create_directories(game / "data");
    // The alias resolves to a folder inside the root, so it is allowed. The save creates "new" in
    // the real data folder.
    fs::create_directory_symlink(game / "data", game / "alias");
    const LocalBus bus(game);
    ASSERT_TRUE(bus.save_text("alias/new/save.txt", "kept").has_value());
    EXPECT_EQ(read_file(game / "data" / "new" / "save.txt"), "kept");
}

TEST_F(LocalBusTest, DanglingLinkIsReplacedNotFollowedBySave) {
    // The link's target does not exist. A save that followed the link would create
    // outside/planted.txt; instead the link itself is expected to become a regular file.
    fs::create_symlink(outside / "planted.txt", game / "dangling.txt");
    const LocalBus bus(game);
    ASSERT_TRUE(bus.save_text("dangling.txt", "mine").has_value());
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(fs::is_symlink(game / "dangling.txt"));
    EXPECT_EQ(read_file(game / "dangling.txt"), "mine");
}

TEST_F(LocalBusTest, SaveCreatesMissingFoldersAndWritesExactBytes) {
    const LocalBus bus(game);
    const std::string text = "line 1\r\nline 2\n\0end";
    ASSERT_TRUE(bus.save_text("saves/slot1/game.sav", text).has_value());
    EXPECT_EQ(read_file(game / "saves" / "slot1" / "game.sav"), text);
    // A shorter second save must leave no tail of the longer first content, so the file is
    // replaced rather than overwritten in place.
    ASSERT_TRUE(bus.save_text("saves/slot1/game.sav", "short").has_value());
    EXPECT_EQ(read_file(game / "saves" / "slot1" / "game.sav"), "short");
    // No temporary files are left behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(game / "saves" / "slot1"), fs::directory_iterator()),
        1);
}

TEST_F(LocalBusTest, SaveKeepsThePermissionBitsOfTheFileItReplaces) {
    // owner_read | owner_write is mode 0600. The replacing save must carry that mode over rather
    // than use a default.
    fs::permissions(game / "level.txt", fs::perms::owner_read | fs::perms::owner_write);
    const LocalBus bus(game);
    ASSERT_TRUE(bus.save_text("level.txt", "level two").has_value());
    EXPECT_EQ(fs::status(game / "level.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LocalBusTest, TwoRootsReadGameFirstThenSaveAndSaveIntoSaveRoot) {
    const fs::path saves = top.path() / "saves";
    fs::create_directories(saves);
    top.write("saves/progress.txt", "from saves");
    top.write("saves/level.txt", "shadowed");
    // Reads look in game first and then in saves, which is why level.txt gives "level one". Writes
    // go only to saves, leaving game/level.txt unchanged.
    const LocalBus bus(game, saves);
    EXPECT_EQ(error_of(bus.load_text("progress.txt", kTestCap)), "<ok: from saves>");
    EXPECT_EQ(error_of(bus.load_text("level.txt", kTestCap)), "<ok: level one>");
    EXPECT_TRUE(bus.file_exists("progress.txt"));
    ASSERT_TRUE(bus.save_text("level.txt", "saved").has_value());
    EXPECT_EQ(read_file(saves / "level.txt"), "saved");
    EXPECT_EQ(read_file(game / "level.txt"), "level one");
    EXPECT_EQ(error_of(bus.load_text("nowhere.txt", kTestCap)),
              "Cannot read 'nowhere.txt': No such file or directory");
    // The refusal of the game root is the one reported.
    EXPECT_EQ(error_of(bus.load_text("../x..txt", kTestCap)),
              "Path traversal not allowed: ../x..txt");
}

TEST_F(LocalBusTest, FixedErrorTexts) {
    top.write("game/plain.txt", "p");
    fs::create_directories(game / "folder");
    const LocalBus bus(game);
    // A missing root is reported when a load is attempted, not when the bus is constructed.
    EXPECT_EQ(error_of(LocalBus(top.path() / "nope").load_text("a.txt", kTestCap)),
              "Invalid sandbox directory: No such file or directory");
    // A trailing slash after a file name is refused before any read is attempted.
    EXPECT_EQ(error_of(bus.load_text("plain.txt/", kTestCap)),
              "Invalid filename in path: plain.txt/");
    EXPECT_EQ(error_of(bus.load_text("a..b.txt", kTestCap)),
              "Path traversal not allowed: a..b.txt");
    EXPECT_EQ(error_of(bus.load_text("folder", kTestCap)), "Cannot read 'folder': Is a directory");
    EXPECT_EQ(error_of(bus.load_text("missing.txt", kTestCap)),
              "Cannot read 'missing.txt': No such file or directory");
    // The save cannot create "sub" under plain.txt, which is a file, so folder creation fails with
    // "Not a directory".
    auto no_folder = bus.save_text("plain.txt/sub/x.txt", "x");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error(),
              "Cannot create directory for 'plain.txt/sub/x.txt': Not a directory");
    // The empty path, "." and "/" all name the root itself, so writing to it fails as writing to a
    // directory.
    for (const char* root_itself : {"", ".", "/"}) {
        auto onto_root = bus.save_text(root_itself, "x");
        ASSERT_FALSE(onto_root.has_value()) << root_itself;
        EXPECT_EQ(onto_root.error(),
                  "Cannot write '" + std::string(root_itself) + "': Is a directory");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(top.path()), fs::directory_iterator()), 3);
    auto onto_folder = bus.save_text("folder", "x");
    ASSERT_FALSE(onto_folder.has_value());
    EXPECT_EQ(onto_folder.error(), "Cannot write 'folder': Is a directory");
}

TEST_F(LocalBusTest, TextMustBeUtf8WhileBinaryIsTakenAsIs) {
    // The length 3 is given explicitly so the NUL byte is kept. 0xFF can never appear in UTF-8, so
    // only the text load refuses this file.
    top.write("game/bytes.bin", std::string("\xFF\x00\xC3", 3));
    top.write("game/empty.bin", "");
    top.write("game/man.txt", "Man");
    top.write("game/ma.txt", "Ma");
    const LocalBus bus(game);
    EXPECT_EQ(error_of(bus.load_text("bytes.bin", kTestCap)),
              "Cannot read 'bytes.bin': the file is not valid UTF-8 text");
    auto bytes = bus.load_binary("bytes.bin", kTestCap);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0xFF, 0x00, 0xC3}));
    EXPECT_EQ(error_of(bus.load_binary_base64("empty.bin", kTestCap)), "<ok: >");
    // Worked base64: "Man" gives the bytes 4D 61 6E, whose 6-bit groups 19, 22, 5, 46 encode as
    // TWFu. "Ma" leaves one byte short of a group, giving one "=", and "M" gives two. FF 00 C3
    // splits into 63, 48, 3, 3, which encodes as "/wDD".
    EXPECT_EQ(error_of(bus.load_binary_base64("man.txt", kTestCap)), "<ok: TWFu>");
    EXPECT_EQ(error_of(bus.load_binary_base64("ma.txt", kTestCap)), "<ok: TWE=>");
    EXPECT_EQ(error_of(bus.load_binary_base64("bytes.bin", kTestCap)), "<ok: /wDD>");
    EXPECT_EQ(encode_base64("M"), "TQ==");
    EXPECT_EQ(error_of(bus.load_binary_base64("missing.bin", kTestCap)),
              "Cannot read 'missing.bin': No such file or directory");
}

// The size is refused from the file's metadata: a sparse file of a
// gibibyte costs nothing to refuse, under every load.
TEST_F(LocalBusTest, FilesOverTheCapAreRefusedBeforeTheyAreRead) {
    const fs::path huge = top.write("game/huge.png", "");
    // The file is made 2^30 = 1073741824 bytes long without writing any data. exact.bin holds 10
    // bytes, the same as the cap, and is accepted, so a file may reach the limit exactly.
    fs::resize_file(huge, std::uint64_t{1} << 30);
    top.write("game/exact.bin", std::string(10, 'a'));
    const LocalBus bus(game);
    constexpr LoadCap kPicture{"picture", 10};
    const std::string refused =
        "Cannot read 'huge.png': the picture 'huge.png' has 1073741824 bytes, more than 10";
    EXPECT_EQ(error_of(bus.load_text("huge.png", kPicture)), refused);
    EXPECT_EQ(error_of(bus.load_binary_base64("huge.png", kPicture)), refused);
    auto bytes = bus.load_binary("huge.png", kPicture);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), refused);
    EXPECT_EQ(error_of(bus.load_text("exact.bin", kPicture)), "<ok: aaaaaaaaaa>");
    // Ten bytes form three full groups plus one leftover byte 'a', which encodes as "YQ==".
    EXPECT_EQ(error_of(bus.load_binary_base64("exact.bin", kPicture)), "<ok: YWFhYWFhYWFhYQ==>");
}

// Base64 is written as the file is read, piece by piece: the pieces join
// without padding in between.
TEST_F(LocalBusTest, LargeFilesEncodeAsOneBase64Text) {
    // 200000 = 3 × 66666 + 2, so a correct encoding has a single "=" only at the very end. The
    // formula i*7 + i/3 fills the file with varied bytes, so misjoined pieces would show up in the
    // output.
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 3);
    top.write("game/big.bin", content);
    const LocalBus bus(game);
    EXPECT_EQ(error_of(bus.load_binary_base64("big.bin", kTestCap)),
              "<ok: " + encode_base64(content) + ">");
    auto bytes = bus.load_binary("big.bin", kTestCap);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
}

TEST(LocalBusProc, ResolutionFailuresOfExistingPathsAreReported) {
    // A pipe's entry under /proc/self/fd exists (its metadata can be read)
    // but has no canonical form.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // This depends on the Linux /proc file system. The bus root is the process's own descriptor
    // folder.
    const LocalBus bus(fs::path("/proc/self/fd"));
    const std::string pipe_entry = std::to_string(fds[0]);
    auto text = bus.load_text(pipe_entry, kTestCap);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Cannot resolve path '" + pipe_entry + "': No such file or directory");
    // The pipe entry cannot be resolved as a folder, so the save fails while resolving its parent.
    auto saved = bus.save_text(pipe_entry + "/x.txt", "x");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Cannot resolve parent directory: No such file or directory");
    ::close(fds[0]);
    ::close(fds[1]);
}

// Passed to replace_file as the step that runs just before the rename. Returning false makes the
// call fail with the old file still in place.
bool stop_before_rename(const fs::path&) {
    return false;
}

TEST_F(LocalBusTest, SaveInterruptedBeforeTheRenameLeavesTheOldFile) {
    const fs::path target = game / "level.txt";
    auto result = detail::replace_file(target, "half of the new", stop_before_rename);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(read_file(target), "level one");
    // Only level.txt remains, so the interrupted call must have removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 1);
}

// A NUL would end the name early: "ok.txt\0.bak" is another file.
TEST_F(LocalBusTest, NamesWithNulAreRefused) {
    const LocalBus bus(game);
    // The length 14 keeps the NUL inside the string. The expected message prints it as '?'.
    const std::string name("level.txt\0.bak", 14);
    const std::string refused = "Invalid path: 'level.txt?.bak' contains a NUL character";
    auto saved = bus.save_text(name, "overwritten");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), refused);
    EXPECT_EQ(error_of(bus.load_text(name, kTestCap)), refused);
    EXPECT_FALSE(bus.file_exists(name));
    EXPECT_FALSE(bus.check_save_path(name));
    EXPECT_EQ(read_file(game / "level.txt"), "level one");
}

// Reading a FIFO would wait for a writer for ever.
TEST_F(LocalBusTest, OnlyRegularFilesAreRead) {
    // Mode 0600. Only the regular-file check keeps the load from blocking on this FIFO.
    ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0600), 0);
    const LocalBus bus(game);
    EXPECT_EQ(error_of(bus.load_text("pipe", kTestCap)), "Cannot read 'pipe': not a regular file");
    EXPECT_FALSE(bus.load_binary("pipe", kTestCap));
}

TEST_F(LocalBusTest, NamesNearTheLengthLimitCanBeSaved) {
    const LocalBus bus(game);
    // 255 bytes is the usual limit for one name component on Linux file systems. Saves are
    // expected to succeed right up to it.
    for (const std::size_t length : {243u, 250u, 255u}) {
        const std::string name(length, 'n');
        ASSERT_TRUE(bus.save_text(name, "long")) << length;
        EXPECT_EQ(read_file(game / name), "long");
    }
}

// A save killed before its rename leaves its temporary file; the next save
// in that folder removes it, but not one of a writer still running.
TEST_F(LocalBusTest, TemporariesOfKilledSavesAreRemovedByTheNextSave) {
    // The child exits at once and is reaped, so its pid is known to be unused by any running
    // process. A temporary named with that pid counts as stale. getppid() names the process that
    // started the test, which is still running, so its temporary counts as live.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string stale = ".vzsave." + std::to_string(child) + ".7.tmp";
    const std::string live = ".vzsave." + std::to_string(::getppid()) + ".7.tmp";
    top.write("game/" + stale, "half");
    top.write("game/" + live, "in progress");
    // This name has no pid in the position where the other two have one, so it is expected to be
    // left alone.
    top.write("game/.vzsave.notes.tmp", "not ours");
    const LocalBus bus(game);
    ASSERT_TRUE(bus.save_text("level.txt", "level two"));
    EXPECT_FALSE(fs::exists(game / stale));
    EXPECT_TRUE(fs::exists(game / live));
    EXPECT_TRUE(fs::exists(game / ".vzsave.notes.tmp"));
}

}  // namespace
}  // namespace vezezavor::io
