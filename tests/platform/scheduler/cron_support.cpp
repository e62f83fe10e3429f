/*
 * Provides helpers for the scheduler tests: a model of how cron turns an entry's command into a
 * shell command and its standard input, a way to run programs through QProcess with given input,
 * and two crontab programs to test against. FakeCrontab links a script into its own TempDir and
 * controls it through files in that folder: "table", "calls" and flag files. CrontabUser creates a
 * system user, runs the real crontab on that user's table through a small wrapper script, and
 * removes both in its destructor.
 */
#include "tests/platform/scheduler/cron_support.h"

#include <QProcess>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string bytes(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::string login_name() {
    const passwd* user = ::getpwuid(::geteuid());
    // When no password entry exists for the effective user, "nobody" is used as the login name.
    return user ? user->pw_name : "nobody";
}

// Writes the file and then sets mode 0755, so the script can be run by path.
void write_script(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

} // namespace

CronCommand cron_pass(std::string_view command) {
    CronCommand result;
    // target starts at the command. The first bare "%" switches it to the input, and it never
    // switches back.
    std::string* target = &result.shell_command;
    bool escaped = false;
    for (char c : command) {
        if (escaped) {
            escaped = false;
            // The backslash was already appended, so replacing it keeps only the escaped
            // character. For "a\%b%c%d" the command is "a%b" and the input is "c\nd".
            if (c == '%' || c == '\\') {
                target->back() = c; // the backslash goes, the character stays
                continue;
            }
            *target += c;
            continue;
        }
        if (c == '\\') {
            // The backslash is kept for now, because the next character decides whether it is
            // dropped. A trailing backslash stays.
            escaped = true;
            *target += c;
            continue;
        }
        if (c == '%') {
            if (target == &result.shell_command)
                target = &result.input;
            else
                *target += '\n';
            continue;
        }
        *target += c;
    }
    return result;
}

std::string command_of_entry(std::string_view line) {
    std::size_t at = 0;
    // Each pass skips blanks and then one field. Fewer than five fields followed by a blank gives
    // an empty result. For "15 6 * * * cmd arg" the result is "cmd arg".
    for (int field = 0; field < 5; ++field) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string_view::npos)
            return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string_view::npos ? std::string() : std::string(line.substr(at));
}

std::string line_after(const std::string& table, std::string_view marker) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first line that equals the marker counts.
        if (line == marker) {
            if (std::getline(in, line))
                return line;
            return {};
        }
    }
    return {};
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input) {
    QProcess process;
    QStringList args;
    for (const auto& a : arguments)
        args << QString::fromStdString(a);
    process.start(QString::fromStdString(program), args);
    RunResult result;
    // A program that cannot start leaves status at -1 and puts Qt's error text in err.
    if (!process.waitForStarted(-1)) {
        result.err = process.errorString().toStdString();
        return result;
    }
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the program end-of-file on standard input, so a program
    // reading it does not wait for more.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // A crash or kill reports -1 instead of an exit code.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = bytes(process.readAllStandardOutput());
    result.err = bytes(process.readAllStandardError());
    return result;
}

RunResult run_as_cron(std::string_view command, const std::string& home) {
    const CronCommand cron = cron_pass(command);
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(home));
    // env -i starts from an empty environment, so the command sees only these four variables, just
    // as the fields are set in the header comment.
    process.start("/usr/bin/env",
                  {"-i", QString::fromStdString("HOME=" + home),
                   QString::fromStdString("LOGNAME=" + login_name()), "SHELL=/bin/sh",
                   "PATH=/usr/bin:/bin", "/bin/sh", "-c",
                   QString::fromUtf8(cron.shell_command.data(),
                                     static_cast<qsizetype>(cron.shell_command.size()))});
    RunResult result;
    if (!process.waitForStarted(-1)) {
        result.err = process.errorString().toStdString();
        return result;
    }
    process.write(cron.input.data(), static_cast<qint64>(cron.input.size()));
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = bytes(process.readAllStandardOutput());
    result.err = bytes(process.readAllStandardError());
    return result;
}

FakeCrontab::FakeCrontab() {
    // program() is a path inside this object's TempDir, so each FakeCrontab keeps its own table
    // and flag files.
    std::filesystem::create_symlink(FAKE_CRONTAB_SCRIPT, program());
}

bool FakeCrontab::has_table() const {
    return std::filesystem::exists(dir_.file("table"));
}

std::string FakeCrontab::table() const {
    return slurp(dir_.file("table"));
}

void FakeCrontab::set_table(const std::string& bytes) const {
    std::ofstream(dir_.file("table"), std::ios::binary) << bytes;
}

std::string FakeCrontab::calls() const {
    return slurp(dir_.file("calls"));
}

void FakeCrontab::flag(const char* name, bool on) const {
    // The fake script checks only whether the flag file exists. Removing a missing flag is
    // harmless, so turning a flag off twice is fine.
    if (on)
        std::ofstream(dir_.file(name)) << "";
    else
        std::filesystem::remove(dir_.file(name));
}

CrontabUser::CrontabUser() {
    if (::geteuid() != 0) {
        skip_reason_ = "Debian's crontab edits a test user's table only for root";
        return;
    }
    // The crontab is found through a shell lookup, so it is only checked that some crontab program
    // exists.
    if (run_program("/usr/bin/sh", {"-c", "command -v crontab"}).status != 0) {
        skip_reason_ = "cron is not installed (no program 'crontab')";
        return;
    }
    static int made_here = 0;
    // The process id and a counter kept across instances give each test user a name that no other
    // process or earlier object in this process uses.
    name_ = "tabulon-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made_here);
    const RunResult made =
        run_program("/usr/sbin/useradd", {"--system", "--no-create-home", "--home-dir",
                                          "/nonexistent", "--shell", "/usr/sbin/nologin", name_});
    if (made.status != 0) {
        skip_reason_ = "useradd " + name_ + " failed: " + made.err;
        return;
    }
    // created_ is set only after useradd succeeds, so the destructor removes only a user that this
    // object made.
    created_ = true;
    // The user's table is emptied at the start, as it is removed at the end.
    run_program("/usr/bin/crontab", {"-u", name_, "-r"});
    // The wrapper passes all its arguments on to crontab for this user. The name is single-quoted
    // in the script.
    write_script(program(), "#!/bin/sh\nexec /usr/bin/crontab -u '" + name_ + "' \"$@\"\n");
}

CrontabUser::~CrontabUser() {
    if (!created_)
        return;
    run_program("/usr/bin/crontab", {"-u", name_, "-r"});
    run_program("/usr/sbin/userdel", {name_});
}

std::string CrontabUser::table() const {
    const RunResult listed = run_program("/usr/bin/crontab", {"-u", name_, "-l"});
    // A failing list, such as for a user with no table, gives an empty string.
    return listed.status == 0 ? listed.out : std::string();
}

std::string CrontabUser::install(const std::string& table) const {
    // "-" makes crontab read the new table from standard input, which is filled with the given
    // table.
    const RunResult done = run_program("/usr/bin/crontab", {"-u", name_, "-"}, table);
    return done.status == 0 ? std::string() : done.err;
}
