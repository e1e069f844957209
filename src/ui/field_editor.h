#pragma once
// The editor of one column on a page: a one-line box, or a multi-line one for Text
// columns and the catalogue's definitions. It reports typing by the user (not by the
// system filling it) through edited().
#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

class QWidget;
class QLineEdit;
class QPlainTextEdit;

namespace kelmora::ui {

class FieldEditor : public QObject {
  Q_OBJECT
 public:
  FieldEditor(QWidget* parent, bool multiLine);
  QWidget* widget() const;
  // The text in Windows-1252; line breaks as CR LF.
  std::string text() const;
  void setText(const std::string& cp1252);
  void setBackColor(uint32_t color);  // 0x00BBGGRR or a system colour 0x800000nn
  uint32_t backColor() const { return backColor_; }
  void setLocked(bool locked);
  bool locked() const;
  bool multiLine() const { return multi_ != nullptr; }

 signals:
  void edited();

 private:
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  uint32_t backColor_ = 0x80000005;
  bool filling_ = false;
};

// A colour value of the forms (0x00BBGGRR, or a system colour) as a Qt colour name.
QString ColorName(uint32_t color);

}  // namespace kelmora::ui
