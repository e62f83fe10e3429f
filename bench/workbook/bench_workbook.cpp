// Benchmark of the workbook readers: reads a 1,000,000-cell .xlsx and a 650,000-cell .xls end to
// end through the table view (column types, then every value as text) and reports
//  (a) the ratio to a baseline that only inflates the sheet XML and runs expat over it,
//  (b) the ratio to openpyxl (read-only) and xlrd on the same files,
//  (c) the peak memory of a process that does the reading.
// Usage: bench_workbook [DIR]   (DIR keeps the generated files between runs)

#include "platform/workbook/TableView.h"
#include "platform/workbook/WorkbookReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expat.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

double seconds_of(const std::function<void()>& work, int runs = 3) {
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

// Everything a caller of the table view gets: the types and every value as text.
std::size_t read_table(const std::string& path) {
    auto reader = workbook::open_workbook_reader(path);
    workbook::TableView view(*reader, 0);
    std::size_t chars = view.columns().size();
    view.read_rows([&](std::span<const workbook::TableValue> row) {
        for (const auto& v : row)
            chars += v.text.size();
        return true;
    });
    return chars;
}

// Inflates the first sheet's XML and runs expat over it, handling nothing.
std::size_t baseline(const std::string& path, std::size_t* xml_bytes) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("cannot open " + path);
    zip_file_t* file = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0);
    if (!file)
        throw std::runtime_error("no sheet1.xml in " + path);
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
        XML_Parse(parser, buffer.data(), static_cast<int>(n), XML_FALSE);
    }
    XML_Parse(parser, "", 0, XML_TRUE);
    XML_ParserFree(parser);
    zip_fclose(file);
    zip_discard(archive);
    if (xml_bytes)
        *xml_bytes = total;
    return total;
}

// Peak resident memory (MB) of a child process that reads the file through the table view.
double peak_memory_mb(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        read_table(path);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

double idle_memory_mb() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

double python_seconds(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 " BENCH_SCRIPTS "/python_readers.py '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double s = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &s) != 1)
            s = -1;
        pclose(pipe);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir =
        argc > 1 ? argv[1]
                 : (std::filesystem::temp_directory_path() / "tabulon-bench-workbook").string();
    std::filesystem::create_directories(dir);
    const std::string xlsx = dir + "/bench.xlsx", xls = dir + "/bench.xls";
    if (!std::filesystem::exists(xlsx) || !std::filesystem::exists(xls)) {
        std::printf("writing the benchmark workbooks into %s ...\n", dir.c_str());
        std::fflush(stdout);
        const std::string command =
            "/usr/bin/python3 " BENCH_SCRIPTS "/make_bench_files.py '" + dir + "'";
        if (std::system(command.c_str()) != 0)
            return 1;
    }

    std::size_t xml_bytes = 0;
    const double base = seconds_of([&] { baseline(xlsx, &xml_bytes); });
    const double ours_xlsx = seconds_of([&] { read_table(xlsx); });
    const double openpyxl = python_seconds(xlsx);
    const double ours_xls = seconds_of([&] { read_table(xls); });
    const double xlrd = python_seconds(xls);
    const double idle = idle_memory_mb();
    const double mem_xlsx = peak_memory_mb(xlsx);
    const double mem_xls = peak_memory_mb(xls);

    std::printf(".xlsx, 100,000 rows x 10 columns (%.1f MB of sheet XML):\n", xml_bytes / 1e6);
    std::printf("  table view %.3f s, inflate+expat baseline %.3f s: (a) %.2fx the baseline\n",
                ours_xlsx, base, ours_xlsx / base);
    std::printf("  openpyxl read-only %.3f s: (b) %.1fx faster than openpyxl\n", openpyxl,
                openpyxl / ours_xlsx);
    std::printf("  (c) peak memory %.1f MB (an idle process: %.1f MB)\n", mem_xlsx, idle);
    std::printf(".xls, 65,000 rows x 10 columns (%.1f MB file):\n",
                std::filesystem::file_size(xls) / 1e6);
    std::printf("  table view %.3f s, xlrd %.3f s: (b) %.1fx faster than xlrd\n", ours_xls, xlrd,
                xlrd / ours_xls);
    std::printf("  (c) peak memory %.1f MB\n", mem_xls);
    return 0;
}
