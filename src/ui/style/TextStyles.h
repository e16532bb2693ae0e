#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace quorix {

// What the screens draw text with. The colours themselves are in Palette.h; the shell's app/Theme
// applies the application's style, palette and font, which these text styles are sized from.

// "Segoe UI", with the closest sans-serif families after it where it is missing.
QFont applicationFont(const QFont& base);

// The screens' text styles: each is the application's font at a size relative to it (the dialog's at
// fixed pixel sizes), a weight and a letter spacing, all in one table in TextStyles.cpp. Body text takes
// the application's font as it is, by inheriting it.
enum class TextStyle {
    Wordmark,      // "Quorix" on the login screen
    Subtitle,      // the line under it
    Brand,         // "Quorix" in the title strip
    Button,        // LOGIN, START, END
    Strong,        // a value beside its label, the balance in the chip
    Label,         // the label before a value
    Overline,      // "PROFIT TOTAL" above the figure
    Figure,        // the profit total
    Rate,          // the per-hour rate in its pill
    Note,          // the note under the figures
    SectionTitle,  // "GPU INFO"
    Status,        // IDLE / MINING in the status badge
    Tag,           // the level in its badge
    Name,          // the name on the user card
    Caption,       // "BALANCE" on the user card
    Amount,        // the balance on the user card
    DialogTitle,   // a dialog's title
    DialogMessage, // a dialog's message
    DialogButton,  // a dialog's button (the last: TextStyles.cpp counts on it)
};

QFont textFont(TextStyle style);

// The colours text is drawn in, by what the text is.
enum class TextRole {
    Primary,   // what is read first: values, titles
    Secondary, // labels and notes; AA contrast on the cards
    Dim,       // placeholders, a disabled action's outline
    Subtitle,  // primary at 60 %, still above 4.5:1 on the window's panel
};
QColor textColor(TextRole role);

// Sets the colour a label (or any widget that draws with its palette's text roles) draws its text in.
void setTextColor(QWidget* widget, const QColor& color);

// The colours of a text field drawn on a frame of its own: no background, primary text, dim
// placeholder, selection in the accent.
void setFieldColors(QWidget* field);

} // namespace quorix
