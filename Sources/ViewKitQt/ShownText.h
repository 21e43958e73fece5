#pragma once
// Texts for the Qt widgets that read "&" as the mark of a keyboard mnemonic (menu items and
// titles, push buttons, check boxes, group and tab titles): each "&" doubled, so a name with one
// shows it as written and underlines nothing.

#include <QString>

#include <string>

namespace viewkitqt {

inline QString shownAsWritten(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

inline QString shownAsWritten(const std::string& text) { return shownAsWritten(QString::fromStdString(text)); }

} // namespace viewkitqt
