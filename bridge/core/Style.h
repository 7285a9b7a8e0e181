#pragma once
// A named look of the interface's controls: colours, a font, a text outline
// and a free value. Whatever a style leaves unset comes from its parent
// style, and a change anywhere up the chain reaches every descendant as its
// own changed(). Styles is the registry of the built-in ones.
//
// Threads: the GUI thread only.

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QQmlContext;

namespace qmlbridge {

class Style : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::Style* parent READ styleParent WRITE setStyleParent NOTIFY changed)
  Q_PROPERTY(QColor color0 READ color0 WRITE set_color0 RESET reset_color0 NOTIFY changed)
  Q_PROPERTY(QColor color1 READ color1 WRITE set_color1 RESET reset_color1 NOTIFY changed)
  Q_PROPERTY(QColor frameColor READ frameColor WRITE set_frameColor RESET reset_frameColor NOTIFY changed)
  Q_PROPERTY(QColor hoverColor0 READ hoverColor0 WRITE set_hoverColor0 RESET reset_hoverColor0 NOTIFY changed)
  Q_PROPERTY(QColor hoverColor1 READ hoverColor1 WRITE set_hoverColor1 RESET reset_hoverColor1 NOTIFY changed)
  Q_PROPERTY(QColor hoverFrameColor READ hoverFrameColor WRITE set_hoverFrameColor RESET reset_hoverFrameColor
                 NOTIFY changed)
  Q_PROPERTY(QFont font READ font WRITE set_font RESET reset_font NOTIFY changed)
  Q_PROPERTY(QColor textColor READ textColor WRITE set_textColor RESET reset_textColor NOTIFY changed)
  Q_PROPERTY(bool textOutline READ textOutline WRITE set_textOutline RESET reset_textOutline NOTIFY changed)
  Q_PROPERTY(QColor textOutlineColor READ textOutlineColor WRITE set_textOutlineColor RESET reset_textOutlineColor
                 NOTIFY changed)
  Q_PROPERTY(QVariant ext READ ext WRITE set_ext RESET reset_ext NOTIFY changed)
public:
  explicit Style(QObject* parent = nullptr);

  Style* styleParent() const { return m_parent; }
  // Refuses (with a warning, keeping the current parent) a parent that would
  // make this style its own ancestor: the getters walk the chain to its end.
  void setStyleParent(Style* parent);

#define KORVANE_STYLE_OPTIONAL(Type, name)                                                                   \
  Type name() const;                                                                                          \
  void set_##name(const Type& value);                                                                         \
  void reset_##name();
  KORVANE_STYLE_OPTIONAL(QColor, color0)
  KORVANE_STYLE_OPTIONAL(QColor, color1)
  KORVANE_STYLE_OPTIONAL(QColor, frameColor)
  KORVANE_STYLE_OPTIONAL(QColor, hoverColor0)
  KORVANE_STYLE_OPTIONAL(QColor, hoverColor1)
  KORVANE_STYLE_OPTIONAL(QColor, hoverFrameColor)
  KORVANE_STYLE_OPTIONAL(QColor, textColor)
  KORVANE_STYLE_OPTIONAL(bool, textOutline)
  KORVANE_STYLE_OPTIONAL(QColor, textOutlineColor)
  KORVANE_STYLE_OPTIONAL(QVariant, ext)
#undef KORVANE_STYLE_OPTIONAL

  QFont font() const;
  void set_font(const QFont& font);
  void reset_font();

  // The hover colours become the effective base colours lightened by factor.
  void deriveHoverColors(int factor);

signals:
  void changed();

private:
  Style* m_parent = nullptr;
  std::optional<QColor> m_color0;
  std::optional<QColor> m_color1;
  std::optional<QColor> m_frameColor;
  std::optional<QColor> m_hoverColor0;
  std::optional<QColor> m_hoverColor1;
  std::optional<QColor> m_hoverFrameColor;
  std::optional<QColor> m_textColor;
  std::optional<bool> m_textOutline;
  std::optional<QColor> m_textOutlineColor;
  std::optional<QVariant> m_ext;
  QFont m_font;
};

class Styles : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::Style* defaultStyle READ defaultStyle NOTIFY stylesChanged)
public:
  explicit Styles(QObject* parent = nullptr);

  // Creates the built-in styles or writes their values again into the same
  // objects; the default becomes "blue".
  void initDefaultStyles();
  Style* defaultStyle() const { return m_defaultStyle; }
  // The default style when no style has that name.
  Q_INVOKABLE qmlbridge::Style* namedStyle(const QString& name) const;
  Style* createOrGet(const QString& name);
  // Publishes a snapshot of the named styles and "defaultStyle".
  void addToContext(QQmlContext* context, const QString& name);

  int count() const { return m_styles.size(); }

signals:
  void stylesChanged();

private:
  Style* m_defaultStyle = nullptr;
  QMap<QString, Style*> m_styles;
};

} // namespace qmlbridge
