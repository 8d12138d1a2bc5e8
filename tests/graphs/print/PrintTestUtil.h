#pragma once
// Printing to PDF files in a scratch folder of the build tree, and reading
// them back with poppler-utils.
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace kv::test {

inline std::filesystem::path PrintScratch()
{
    const auto dir = std::filesystem::path(KV_SIMHW_DIR).parent_path() / "print_scratch" /
                     std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

// Review pictures: $KV_PNG_DIR, else the build tree.
inline std::filesystem::path PngPath(const std::string& name)
{
    const char* env = std::getenv("KV_PNG_DIR");
    const auto dir = env && *env ? std::filesystem::path(env)
                                 : std::filesystem::path(KV_SIMHW_DIR).parent_path() / "print_png";
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The output of a shell command (stdout), empty when it cannot run.
inline std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// "Pages:" of pdfinfo, -1 when the file does not read.
inline int PdfPages(const std::filesystem::path& pdf)
{
    const std::string info = Shell("pdfinfo '" + pdf.string() + "' 2>/dev/null");
    const size_t p = info.find("Pages:");
    return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + 6);
}

inline std::string PdfText(const std::filesystem::path& pdf)
{
    return Shell("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
}

// A PDF printer on A4 paper.
inline std::unique_ptr<QPrinter> PdfPrinter(const std::filesystem::path& file, QPageLayout::Orientation o)
{
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(file.string()));
    p->setPageSize(QPageSize(QPageSize::A4));
    p->setPageOrientation(o);
    return p;
}

} // namespace kv::test
