#include "ui/day_edit.hpp"

#include <QKeyEvent>
#include <QLineEdit>

namespace zelmoro::ui {
namespace {

constexpr QChar SEPARATOR = u'-';

}  // namespace

DayEdit::DayEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat("yyyy-MM-dd");
}

void DayEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool digit = text.size() == 1 && text.front().isDigit();
    const bool separator = text.size() == 1 && text.front().isPunct();
    if (separator && moved_on_) {
        // Qt left the full part already: this separator would skip the part after it.
        moved_on_ = false;
        event->accept();
        return;
    }
    if (separator && text.front() != SEPARATOR) {
        // Qt only moves on at the separator it shows.
        QKeyEvent shown(event->type(), Qt::Key_Minus, event->modifiers(), QString(SEPARATOR));
        keyPressEvent(&shown);
        event->setAccepted(shown.isAccepted());
        return;
    }
    const QLineEdit* line = lineEdit();
    if (digit && line->selectedText().contains(SEPARATOR)) {
        // Typed over several parts, a digit would only land in the part that holds the cursor
        // (Qt's current one): start at the first selected part instead.
        setSelectedSection(sectionAt(
            static_cast<int>(line->text().left(line->selectionStart()).count(SEPARATOR))));
    }
    const int part = currentSectionIndex();
    QDateEdit::keyPressEvent(event);
    moved_on_ = digit && currentSectionIndex() != part;
}

void DayEdit::mousePressEvent(QMouseEvent* event) {
    moved_on_ = false;
    QDateEdit::mousePressEvent(event);
}

}  // namespace zelmoro::ui
