#pragma once

#include "common/screens/schedule_dialog.h"
#include "platform/forms/Application.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Runtime.h"
#include "platform/scheduler/ScheduleSheet.h"
#include "tests/app/test_home.h"
#include "tests/platform/scheduler/cron_support.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// The bytes of a file; empty when it cannot be read.
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Drives a schedule dialog headless, as a user would: the modal hook answers every screen the
// dialog shows (message boxes with OK, recording their texts; the schedule sheet through
// on_sheet, OK by default), the file-dialog hook answers Browse, and the crontab is a fake one
// of the test's own (or whatever program the test puts in crontab_program).
class ScheduleDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"tabulon"};
        forms::set_arguments(1, argv);
        crontab_program = crontab.program();
        ::setenv("TABULON_CRONTAB", crontab_program.c_str(), 1);
        ::unsetenv("TABULON_SCRAMBLE_KEY");
        forms::set_modal_hook([this](forms::Form& f) { answer(f); });
        forms::set_file_dialog_hook(
            [this](const forms::CommonDialog& d, bool save) -> std::optional<std::string> {
                file_dialogs.push_back({d.Filter, d.FileName, save});
                return file_answer;
            });
    }
    void TearDown() override {
        forms::set_modal_hook(nullptr);
        forms::set_file_dialog_hook(nullptr);
        ::setenv("TABULON_CRONTAB", "/bin/false", 1);
        ::unsetenv("TABULON_SCRAMBLE_KEY");
    }

    // Shows the dialog modally with `drive` as the user. The dialog must be closed when drive
    // returns (OK or Cancel); a dialog left open is a failure and is unloaded.
    template <class Dialog>
    void show(Dialog& dialog, std::type_identity_t<std::function<void(Dialog&)>> drive) {
        drivers.push_back([&dialog, drive](forms::Form&) { drive(dialog); });
        ::setenv("TABULON_CRONTAB", crontab_program.c_str(), 1);
        dialog.Show(forms::ShowMode::Modal);
        drivers.pop_back();
        if (dialog.IsLoaded()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.Unload();
        }
    }

    // Types a task name and presses Task Properties.
    static void schedule_as(schedule_dialog& d, const std::string& name) {
        d.Text1->SetText(name);
        forms::click(*d.cmdprop);
    }

    std::string program_file(const std::string& name) const {
        return (home.path() / name).string();
    }

    struct file_dialog_call {
        std::string filter;
        std::string file_name;
        bool save = false;
    };

    TestHome home;
    FakeCrontab crontab;
    std::string crontab_program;
    std::vector<std::string> messages;
    std::vector<file_dialog_call> file_dialogs;
    std::optional<std::string> file_answer;
    // Answers the schedule sheet; OK when empty.
    std::function<void(scheduler::ScheduleSheet&)> on_sheet;
    int sheets_shown = 0;

private:
    void answer(forms::Form& f) {
        if (f.Name() == "frmMessage") {
            auto* text = dynamic_cast<forms::Label*>(f.control("lblMessage"));
            messages.push_back(text ? text->Caption() : "");
            forms::click(*f.control("cmdok"));
        } else if (f.Name() == "ScheduleSheet") {
            ++sheets_shown;
            auto& sheet = dynamic_cast<scheduler::ScheduleSheet&>(f);
            if (on_sheet)
                on_sheet(sheet);
            else
                forms::click(*sheet.cmdok);
        } else if (!drivers.empty()) {
            drivers.back()(f);
        }
    }

    std::vector<std::function<void(forms::Form&)>> drivers;
};
