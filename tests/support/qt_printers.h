// Qt's strings in GoogleTest's failure messages: as quoted text, not as a dump of UTF-16 code
// units; a QStringList then prints as a list of texts. Include it in every GoogleTest file that
// compares them: GoogleTest finds PrintTo by argument-dependent lookup.
#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << testing::PrintToString(text.toStdString());
}
