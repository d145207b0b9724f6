// The output file is replaced only by Publish, whole: until then FILE is as
// it was, and an output given up leaves no temporary file behind.
#include "batch/output/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace duxam::batch {
namespace {

namespace fs = std::filesystem;

// These tests drive OutputFile, which gathers rows in a temporary file and gives them the target's
// name only at Publish. The fixture gives each test its own new folder, so a listing of it shows
// at once any temporary file present and whether the target has appeared. The usual path is
// construct, write to stream(), Finish, Publish; leaving the scope earlier gives the output up.
// Errors about the path come from the constructor and write errors from Finish. Devices are the
// exception: they are opened and written directly, so the last two tests need no folder.
class OutputFileInAFolder : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so the string must be mutable and
    // folder_ can be taken from it only afterwards.
    std::string pattern = testing::TempDir() + "output_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = (folder_ / "rows.csv").string();
  }
  void TearDown() override {
    // One test takes away the folder's write permission; without giving it back, remove_all could
    // not delete what is inside.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  // The set sorts the names, so expectations do not depend on directory order. Hidden files are
  // included, and a link counts under its own name.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the caller's next line.
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  fs::path folder_;
  std::string file_;
};

// The umask can only be read by setting it, so it is set to 0 for a moment and put back at once.
// It belongs to the whole process: a file created by another thread in between would get too wide
// a mode.
mode_t Umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

TEST_F(OutputFileInAFolder, AppearsWholeAtPublishAndNotBefore) {
  OutputFile output(file_);
  std::fputs("a,b\r\n1,2\r\n", output.stream());
  ASSERT_EQ(Names().size(), 1u) << "the temporary file";
  EXPECT_EQ(Names().count("rows.csv"), 0u);
  // rfind with position 0 matches at the start alone, so this is a prefix test; whatever follows
  // the last dot is left open.
  EXPECT_EQ(Names().begin()->rfind(".rows.csv.", 0), 0u) << *Names().begin() << ": hidden, beside FILE";
  output.Finish();
  EXPECT_FALSE(fs::exists(file_)) << "finished is not yet published";
  output.Publish();
  EXPECT_EQ(Names(), std::set<std::string>{"rows.csv"});
  EXPECT_EQ(Read(file_), "a,b\r\n1,2\r\n");
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // 07777 drops the file type bits. With a umask of 022 the mode must be 0644; a temporary file's
  // private 0600 carried over to the target would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~Umask()) << "a new file's mode, from the umask";
}

// Covers both ways to give up: destroyed with the text unfinished, and destroyed after Finish. The
// inner scopes run each destructor before the folder is checked.
TEST_F(OutputFileInAFolder, GivenUpLeavesFileAsItWas) {
  Put(file_, "old\n");
  {
    OutputFile output(file_);
    std::fputs("new, cut short", output.stream());
  }
  {
    OutputFile output(file_);
    std::fputs("new and whole\n", output.stream());
    output.Finish();  // the commit failed after this: never published
  }
  EXPECT_EQ(Names(), std::set<std::string>{"rows.csv"});
  EXPECT_EQ(Read(file_), "old\n");
}

TEST_F(OutputFileInAFolder, ReplacingAFileKeepsItsPermissions) {
  Put(file_, "old\n");
  // 0640 is neither the 0644 a new file gets under a umask of 022 nor a private 0600, so the check
  // below can tell a kept mode from either.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  OutputFile output(file_);
  std::fputs("new\n", output.stream());
  output.Publish();  // finishes first
  EXPECT_EQ(Read(file_), "new\n");
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileInAFolder, KnowsTheSameFileByAnyOfItsNames) {
  Put(file_, "a database\n");
  const std::string other = (folder_ / "other.db").string();
  Put(other, "another\n");
  fs::create_hard_link(file_, folder_ / "hard");
  fs::create_symlink("rows.csv", folder_ / "soft");
  EXPECT_TRUE(SameFile(file_, file_));
  EXPECT_TRUE(SameFile(file_, (folder_ / "." / "rows.csv").string()));
  EXPECT_TRUE(SameFile(file_, (folder_ / "hard").string()));
  EXPECT_TRUE(SameFile(file_, (folder_ / "soft").string()));
  EXPECT_FALSE(SameFile(file_, other));
  // A path that does not exist yet is simply a different file: the answer is false, not an
  // exception.
  EXPECT_FALSE(SameFile(file_, (folder_ / "not yet there").string()));
}

// A link stays a link: what it leads to is replaced, from a temporary file
// beside that (a rename across folders may cross file systems), with that
// file's permissions.
TEST_F(OutputFileInAFolder, ALinkIsWrittenThroughAndKept) {
  fs::create_directory(folder_ / "kept");
  const std::string target = (folder_ / "kept" / "rows.csv").string();
  Put(target, "old\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  // The link's text is relative to the link's own folder, not to the working directory, so
  // resolving it wrongly would miss kept/rows.csv.
  fs::create_symlink("kept/rows.csv", folder_ / "link");
  OutputFile output((folder_ / "link").string());
  std::fputs("new\n", output.stream());
  EXPECT_EQ(Names(), (std::set<std::string>{"kept", "link"})) << "the temporary file beside the link";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "kept"), {}), 2) << "no temporary file beside the target";
  output.Publish();
  // Had the rename landed on the link's own name, "link" would now be a regular file and
  // read_symlink would throw.
  EXPECT_EQ(fs::read_symlink(folder_ / "link"), "kept/rows.csv");
  EXPECT_EQ(Read(target), "new\n");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "kept"), {}), 1);
}

TEST_F(OutputFileInAFolder, ADanglingLinkGetsItsTarget) {
  // A chain of two links, two to one to new.csv, whose end does not exist: it must be followed to
  // the last name, and Publish creates the file there.
  fs::create_symlink("one", folder_ / "two");
  fs::create_symlink("new.csv", folder_ / "one");
  OutputFile output((folder_ / "two").string());
  std::fputs("rows\n", output.stream());
  output.Publish();
  EXPECT_EQ(Names(), (std::set<std::string>{"new.csv", "one", "two"}));
  EXPECT_EQ(Read((folder_ / "new.csv").string()), "rows\n");
  EXPECT_TRUE(fs::is_symlink(folder_ / "one") && fs::is_symlink(folder_ / "two"));
}

// The failure names FILE and its cause.
void ExpectFailure(const std::function<void()>& act, const std::string& file, const std::string& cause) {
  // Only OutputFileError is caught; an exception of another type leaves this function and fails
  // the test as well.
  try {
    act();
    ADD_FAILURE() << "no error for " << file;
  } catch (const OutputFileError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message;
  }
}

// The constructor alone must throw in all three cases, before a row is written: the parent is
// absent, the path is itself a folder, the parent is a regular file.
TEST_F(OutputFileInAFolder, AFolderThatCannotBeWrittenGivesTheError) {
  const std::string missing = (folder_ / "no such folder" / "rows.csv").string();
  ExpectFailure([&] { OutputFile output(missing); }, missing, "No such file or directory");
  ExpectFailure([&] { OutputFile output(folder_.string()); }, folder_.string(), "Is a directory");
  Put(file_, "a file, not a folder\n");
  const std::string under_a_file = file_ + "/rows.csv";
  ExpectFailure([&] { OutputFile output(under_a_file); }, under_a_file, "Not a directory");
}

TEST_F(OutputFileInAFolder, ALoopOfLinksGivesTheError) {
  fs::create_symlink("b", folder_ / "a");
  fs::create_symlink("a", folder_ / "b");
  const std::string loop = (folder_ / "a").string();
  ExpectFailure([&] { OutputFile output(loop); }, loop, "Too many levels of symbolic links");
  // The refusal leaves no temporary file behind, and both links still stand.
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(fs::is_symlink(folder_ / "a"));
}

TEST_F(OutputFileInAFolder, AReadOnlyFolderGivesTheError) {
  // Permission bits do not stop root, so the expected error would not come.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  ExpectFailure([&] { OutputFile output(file_); }, file_, "Permission denied");
}

TEST(OutputFile, AFailedWriteShowsAtFinishWithItsCause) {
  OutputFile output("/dev/full");  // a device: written straight away
  // A short row stays in the stream's buffer, so fputs reports nothing; the device refuses it only
  // when the buffer is flushed in Finish.
  std::fputs("a row\n", output.stream());
  ExpectFailure([&] { output.Finish(); }, "/dev/full", "No space left on device");
  EXPECT_THROW(output.Publish(), OutputFileError) << "nothing whole to publish";
}

TEST(OutputFile, ADeviceIsWrittenStraightAway) {
  OutputFile output("/dev/null");
  std::fputs("a row\n", output.stream());
  output.Publish();
  // Renaming a temporary file over the path would have turned the device into a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace duxam::batch
