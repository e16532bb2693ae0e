#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace quorix {

// Keeps member order and integer vs real, and writes UTF-8 unescaped.
using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}

} // namespace quorix
