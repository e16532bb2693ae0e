/*
 * Turns text styles and colour roles into the fonts and colours that widgets use. textFont() takes
 * its row from one constant table by the enum's value and applies it to the application's current
 * font, so it has to run after that font is set. A compile-time check ties the table to the enum.
 * The palette functions change a few roles on a copy of the widget's palette and set it back,
 * which leaves its other roles alone.
 */
#include "ui/style/TextStyles.h"

#include "ui/style/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cstddef>
#include <iterator>

namespace quorix {
namespace {

// One table row. When pixels is not 0 it decides the size and scale is ignored.
struct Style
{
    TextStyle style;
    qreal scale; // of the application font's point size
    int pixels;  // a fixed pixel size instead, when not 0
    QFont::Weight weight;
    qreal spacing; // absolute letter spacing, in pixels
};

constexpr Style kStyles[] = {
    {TextStyle::Wordmark, 2.4, 0, QFont::Black, 6},
    {TextStyle::Subtitle, 0.9, 0, QFont::Normal, 1},
    {TextStyle::Brand, 1, 0, QFont::Bold, 1},
    {TextStyle::Button, 1, 0, QFont::Bold, 1.5},
    {TextStyle::Strong, 1, 0, QFont::Bold, 0},
    {TextStyle::Label, 0.9, 0, QFont::Normal, 0},
    {TextStyle::Overline, 0.8, 0, QFont::DemiBold, 2},
    {TextStyle::Figure, 2.6, 0, QFont::Bold, 0},
    {TextStyle::Rate, 0.9, 0, QFont::DemiBold, 0},
    {TextStyle::Note, 0.85, 0, QFont::Normal, 0},
    {TextStyle::SectionTitle, 0.85, 0, QFont::Bold, 1.5},
    {TextStyle::Status, 0.85, 0, QFont::Bold, 1.2},
    {TextStyle::Tag, 0.85, 0, QFont::Bold, 0},
    {TextStyle::Name, 1.2, 0, QFont::Bold, 0},
    {TextStyle::Caption, 0.8, 0, QFont::Bold, 1.5},
    {TextStyle::Amount, 1.7, 0, QFont::Bold, 0},
    {TextStyle::DialogTitle, 1, 18, QFont::DemiBold, 0},
    {TextStyle::DialogMessage, 1, 14, QFont::Normal, 0},
    {TextStyle::DialogButton, 1, 14, QFont::DemiBold, 0},
};

// One row for each style, in the order of the enum, so a style is its row's index.
constexpr bool rowsInOrder()
{
    // Evaluated by the compiler. A row out of place fails here, and rows missing at the end fail
    // the size comparison below. A style added after DialogButton needs that comparison moved to
    // the new last one.
    for (std::size_t i = 0; i < std::size(kStyles); ++i) {
        if (kStyles[i].style != static_cast<TextStyle>(i))
            return false;
    }
    return std::size(kStyles) == static_cast<std::size_t>(TextStyle::DialogButton) + 1;
}
static_assert(rowsInOrder(), "kStyles has one row for each TextStyle, in the enum's order");

} // namespace

QFont applicationFont(const QFont& base)
{
    QFont font = base;
    // Tried in this order; size, weight and the other properties of base are kept.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// With an application font of 10 points, Figure becomes 10 * 2.6 = 26 points, while DialogTitle is
// 18 pixels whatever that font's size. Scale 1 leaves the size as inherited. The returned font is
// a copy, so a later change of the application font does not reach it.
QFont textFont(TextStyle style)
{
    const Style* s = &kStyles[static_cast<std::size_t>(style)];
    QFont font = QApplication::font();
    if (s->pixels > 0)
        font.setPixelSize(s->pixels);
    else if (s->scale != 1)
        font.setPointSizeF(font.pointSizeF() * s->scale);
    font.setWeight(s->weight);
    if (s->spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, s->spacing);
    return font;
}

QColor textColor(TextRole role)
{
    // There is no default case, so a compiler can warn about a role that is not handled; the
    // return after the switch covers values outside the enum.
    switch (role) {
    case TextRole::Primary:
        return QColor::fromRgba(palette::textPrimary);
    case TextRole::Secondary:
        return QColor::fromRgba(palette::textSecondary);
    case TextRole::Dim:
        return QColor::fromRgba(palette::textDim);
    case TextRole::Subtitle: {
        QColor color = QColor::fromRgba(palette::textPrimary);
        color.setAlphaF(0.6f);
        return color;
    }
    }
    return QColor::fromRgba(palette::textPrimary);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Labels normally draw with WindowText and text fields with Text, so both are set.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void setFieldColors(QWidget* field)
{
    QPalette pal = field->palette();
    // A transparent base lets the frame drawn behind the field show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColor(TextRole::Primary));
    pal.setColor(QPalette::PlaceholderText, textColor(TextRole::Dim));
    pal.setColor(QPalette::Highlight, QColor::fromRgba(palette::accent));
    pal.setColor(QPalette::HighlightedText, QColor::fromRgba(palette::windowBackground));
    field->setPalette(pal);
}

} // namespace quorix
