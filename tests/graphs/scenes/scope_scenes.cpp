// A test-only program: renders the scope graph scenes and writes them as
// PNG pictures, or compares them with the pictures another build wrote.
//
//   kv_scope_scenes --write DIR      one DIR/<scene>.png per scene
//   kv_scope_scenes --compare DIR    differing pixels per scene; exit 1 on any
#include <QDir>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphs/ScopeScenes.h"

using namespace kv::test;

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "--write") && std::strcmp(argv[1], "--compare"))) {
        std::fprintf(stderr, "usage: %s --write DIR | --compare DIR\n", argv[0]);
        return 2;
    }
    EnsureApp();
    const bool write = !std::strcmp(argv[1], "--write");
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (write && !QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", argv[2]);
        return 2;
    }
    int failed = 0, scenes = 0;
    for (const auto& [name, build] : ScopeScenes()) {
        const QImage img = RenderScene(build);
        const QString file = dir + "/" + QString::fromStdString(name) + ".png";
        ++scenes;
        if (write) {
            if (!img.save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failed;
            }
            continue;
        }
        QImage ref(file);
        if (ref.isNull()) {
            std::printf("%-40s missing\n", name.c_str());
            ++failed;
            continue;
        }
        const int n = DifferentPixels(img, ref.convertToFormat(img.format()));
        std::printf("%-40s %dx%d %s\n", name.c_str(), img.width(), img.height(),
                    n == 0 ? "equal" : (std::to_string(n) + " pixels differ").c_str());
        failed += n != 0;
    }
    std::printf("%d scenes, %d %s\n", scenes, failed, write ? "not written" : "differ");
    return failed ? 1 : 0;
}
