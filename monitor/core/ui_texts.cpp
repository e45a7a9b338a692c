/*
 * Holds the monitor's numbered user texts. A fixed table of UTF-8 defaults is copied into texts_
 * at construction. Override lines read from Windows-1251 bytes then replace entries by number.
 * Lookups outside the table return an empty string. FillTemplate fills "%d" and "%s" markers in
 * order from a string list, without printf.
 */
#include "monitor/core/ui_texts.h"

#include <algorithm>

#include "platform/qt/core/cp1251_text.h"
#include "platform/read_file.h"
#include "platform/text_lines.h"

namespace tarv::quelm {
namespace {

// Indexed by text number, so the position of each string is the number a ".lng" line must use;
// entry 0 is empty.
const char* const kDefaults[UiTexts::kCount] = {
    "",
    "Ошибка",
    "Внимание",
    "OK",
    "Отмена",
    "Да",
    "Нет",
    "Отменить",
    "Игнорировать",
    "Повторить",
    "TARV-5 %d: %s",
    "всегда",
    "никогда",
    "Брокер не ответил на запрос",
    "Перекрытие заводских номеров: ",
    "TARV-5 с заданным номером не найден",
    "Добавление",
    "Введите заводской номер TARV-5 или диапазон:",
    "TARV-5 с заданным номером уже есть в списке",
    "Удаление",
    "Вы хотите удалить \"%s\" из списка ?",
    "Контроль баланса",
    "Введите сигнатуру определения баланса:",
    "TARV-5",
    "\"Белый список\"",
    "IP брокера: ",
    "   Поиск по номеру: ",
    "Программа работы с Qor Брокером",
    "Выход",
    "Найти по номеру",
    "сигнатура поиска баланса",
    "Включение/отключение проверки подключаемых TARV-5 по заводскому номеру",
    "Заводской номер",
    "Адрес установки",
    "Тип модема",
    "Время посл.сессии",
    "Перепод- ключений",
    "Уровень сигнала 0..31",
    "Состояние контактов",
    "Баланс",
    "Часы работы",
    "Тек. дата время",
    "Введите в это поле IP адрес брокера",
    "Показать список TARV-5, которые находятся на связи",
    "Получить расширенную статистику со всех TARV-5",
    "Получить расширенную статистику с текущего TARV-5",
    "Установить уровень отладки",
    "Открыть файл",
    "Сохранить файл",
    "Добавить TARV-5 в белый список",
    "Удалить текущий TARV-5 из списка",
    "Сортировка по заводскому номеру",
    "Протестировать на перекрытие диапазонов",
    "   Заводской номер: ",
    "Поиск по заводскому номеру",
    "Cкопировать ID в буфер обмена",  // the first letter is the Latin C
    "Скопировать все ID в буфер обмена",
    "Редактирование данных о TARV-5",
    "На удаленном брокере недоступен порт 10002 или брокер не установлен",
    "Порт брокера не открыт",
    "неопред.",
    "Сохранение",
    "Вы изменяли \"белый список\" TARV-5, но не сохранили его. Сохранить ?",
    "Нет GPRS приборов на связи",
    "Кол-во подключенных TARV: ",
    "Выделять цветом",
    "Красным цветом подсвечиваются TARV, уровень сигнала которых < Критич.Уровня,\n\r желтым цветом - уровень "
    "сигнала неопределен",
};

}  // namespace

UiTexts::UiTexts() {
  // One entry is appended per array slot, which the range check in operator[] relies on.
  for (const char* text : kDefaults) texts_ << QString::fromUtf8(text);
}

void UiTexts::ApplyOverrides(std::string_view cp1251) {
  platform::ForEachLine(cp1251, [this](std::string_view line) {
    // Only lines starting with a digit count; any other line is skipped.
    if (line.empty() || line[0] < '0' || line[0] > '9') return;
    // The search starts at 1 because position 0 holds a digit.
    const std::size_t eq = line.find('=', 1);
    if (eq == std::string_view::npos) return;
    int n = 0;
    bool digits = true;
    // n is capped at kCount at each step, so a long digit run cannot overflow int. For example,
    // 12345= gives 1, 12, then 67 and stays there, and the range check drops the line.
    for (char c : line.substr(0, eq)) {
      if (c < '0' || c > '9') digits = false;
      else n = std::min(n * 10 + (c - '0'), kCount);
    }
    // A non-digit before "=", as in 1a=x, drops the line. Otherwise the text becomes everything
    // after the first "=", which may hold further "=" signs or be empty.
    if (!digits || n >= kCount) return;
    texts_[n] = qtui::FromCp1251(line.substr(eq + 1));
  });
}

int UiTexts::LoadOverrides(const QString& path) {
  std::string bytes;
  // On a read error texts_ stays untouched and the errno is returned.
  if (const int error = platform::ReadWholeFile(path.toStdString(), bytes); error != 0) return error;
  ApplyOverrides(bytes);
  return 0;
}

QString UiTexts::operator[](int n) const { return n >= 0 && n < kCount ? texts_[n] : QString(); }

QString UiTexts::Format(int n, const QStringList& args) const { return FillTemplate((*this)[n], args); }

QString FillTemplate(const QString& text, const QStringList& args) {
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A marker is replaced only while arguments remain, and a lone or trailing % is copied as it
    // stands. Example: "%d of %s" with ["3"] gives "3 of %s".
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 's') && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tarv::quelm
