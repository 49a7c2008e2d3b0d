/*
 * Checks how SystemCommand turns a command text it knows, together with its paths, into a fixed
 * program, an argument list, a working folder and an output file. It also checks that other texts
 * and wrong path counts are refused with a RuvoException located at "Ruvo.SystemCommand". The
 * first table maps the ditto extract text to unzip and the ditto archive text to zip, which is
 * given "-" as its archive name while the archive path is reported as OutputFile. zipinfo and
 * nohup map to themselves. The second table pairs each refused input with its exact message.
 */
#include "update/engine/RuvoException.h"
#include "update/engine/process/SystemCommand.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using Ruvo::SystemCommand;

// Two worked cases show how paths are handled. Relative paths gain the current folder as a prefix,
// so "-o.zip" becomes here + "/-o.zip" and can no longer be read as an option. For zip,
// "/tmp/a/Kelvora//" loses its trailing slashes: "/tmp/a" becomes the working folder and only
// "Kelvora" is passed after "--".
TEST(SystemCommandTest, EachCommandTextBecomesThisMachinesProgramWithItsPathsAsArguments)
{
    // The folder that every relative path in the table is expected to resolve against. The
    // expectations hold only if nothing changes the current folder while the test runs.
    const QString here = QDir::currentPath();
    // A path holding spaces, both kinds of quote, a dollar sign, a semicolon and backticks.
    // Wherever it appears among the expected arguments it is unchanged, so each path must reach
    // the program as one whole argument.
    const QString odd = "/tmp/My \"new\" 'app' $HOME;`id`";
    // One case: the command text and paths that go in, and the four values the command must
    // report. An empty working folder or output file means the command sets neither.
    const struct
    {
        QString command;
        QStringList paths;
        QString program;
        QStringList arguments;
        QString workingFolder, outputFile;
    } cases[] = {
        {"/usr/bin/ditto -x -k ", {odd + ".zip", "/tmp/out dir"},
         "/usr/bin/unzip", {"-qq", "-n", odd + ".zip", "-d", "/tmp/out dir"}, {}, {}},
        // Relative paths are made absolute, so that "-o" is no option.
        {"/usr/bin/ditto -x -k ", {"-o.zip", "-d"},
         "/usr/bin/unzip", {"-qq", "-n", here + "/-o.zip", "-d", here + "/-d"}, {}, {}},
        // zip runs beside the source and writes exactly the archive named.
        {"/usr/bin/ditto -c -k --sequesterRsrc --keepParent ", {odd, "/tmp/archive"},
         "/usr/bin/zip", {"-q", "-r", "-y", "-", "--", "My \"new\" 'app' $HOME;`id`"}, "/tmp", "/tmp/archive"},
        {"/usr/bin/ditto -c -k --sequesterRsrc --keepParent ", {"/tmp/a/Kelvora//", "-k.zip"},
         "/usr/bin/zip", {"-q", "-r", "-y", "-", "--", "Kelvora"}, "/tmp/a", here + "/-k.zip"},
        {"/usr/bin/zipinfo -1 ", {odd}, "/usr/bin/zipinfo", {"-1", odd}, {}, {}},
        {"/usr/bin/zipinfo -1 ", {"-v"}, "/usr/bin/zipinfo", {"-1", here + "/-v"}, {}, {}},
        // A leading ":" marks no resource here: the path is relative like any other.
        {"/usr/bin/ditto -x -k ", {":a.zip", ":out"},
         "/usr/bin/unzip", {"-qq", "-n", here + "/:a.zip", "-d", here + "/:out"}, {}, {}},
        {"/usr/bin/zipinfo -1 ", {":/a.zip"}, "/usr/bin/zipinfo", {"-1", here + "/:/a.zip"}, {}, {}},
        {"/usr/bin/nohup ", {odd}, "/usr/bin/nohup", {odd}, {}, {}},
        // A tool named without its folder is never looked up on the search path.
        {"nohup ", {odd}, "/usr/bin/nohup", {odd}, {}, {}},
    };
    for (const auto &c : cases) {
        const SystemCommand command(c.command, c.paths);
        // This name is printed with any failed expectation: the command text followed by the paths
        // joined with "|", which tells apart cases that share a command text.
        const std::string name = (c.command + c.paths.join('|')).toStdString();
        EXPECT_EQ(command.Program(), c.program) << name;
        EXPECT_EQ(command.Arguments(), c.arguments) << name;
        EXPECT_EQ(command.WorkingFolder(), c.workingFolder) << name;
        EXPECT_EQ(command.OutputFile(), c.outputFile) << name;
    }
}

TEST(SystemCommandTest, UnknownCommandTextsAndWrongPathsAreRefused)
{
    // The message quotes the command text with its trailing space removed. "/usr/bin/zipinfo -1"
    // without the space is still refused, so the trailing space is part of a known text. The path
    // cases cover one path too few, an empty path, one too many and none at all.
    const struct
    {
        QString command;
        QStringList paths;
        QString message;
    } cases[] = {
        {"/bin/sh -c ", {"rm -rf /"}, "The command “/bin/sh -c” is not known on this system."},
        {"/usr/bin/ditto -x ", {"a.zip", "out"}, "The command “/usr/bin/ditto -x” is not known on this system."},
        {"/usr/bin/zipinfo -1", {"a.zip"}, "The command “/usr/bin/zipinfo -1” is not known on this system."},
        {"/usr/bin/unzip ", {"a.zip"}, "The command “/usr/bin/unzip” is not known on this system."},
        {"", {"a.zip"}, "The command “” is not known on this system."},
        {"/usr/bin/ditto -x -k ", {"a.zip"}, "The command “/usr/bin/ditto -x -k” was given the wrong paths."},
        {"/usr/bin/ditto -x -k ", {"", "out"}, "The command “/usr/bin/ditto -x -k” was given the wrong paths."},
        {"/usr/bin/zipinfo -1 ", {"a.zip", "b.zip"}, "The command “/usr/bin/zipinfo -1” was given the wrong paths."},
        {"/usr/bin/nohup ", {}, "The command “/usr/bin/nohup” was given the wrong paths."},
    };
    for (const auto &c : cases) {
        try {
            // The constructor alone must throw. Reaching ADD_FAILURE means the input was accepted.
            SystemCommand(c.command, c.paths);
            ADD_FAILURE() << "accepted: " << c.command.toStdString();
        } catch (const RuvoException &error) {
            EXPECT_EQ(error.Message(), c.message);
            // Every refusal, whether of the text or of the paths, carries the same location.
            EXPECT_EQ(error.Location(), "Ruvo.SystemCommand");
        }
    }
}

} // namespace
