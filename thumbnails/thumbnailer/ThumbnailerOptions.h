#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line: texpeek-thumbnailer -s SIZE INPUT OUTPUT [--preview]
struct ThumbnailerOptions {
    int size = 0; // the longest side allowed; unused for a preview
    bool preview = false;
    QString input;
    QString output;
};

// The options, or none with the reason in *problem.
std::optional<ThumbnailerOptions> parseThumbnailerOptions(const QStringList& arguments, QString* problem);
QString thumbnailerUsage();
