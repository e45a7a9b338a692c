/*
 * A fixed table of the 108 console parameters indexed by parameter number, with lookups that read
 * its rows and group tests that search the index arrays declared in the header. The row order is
 * the parameter number: a keyword alone does not identify a parameter, since rows 15 to 19 repeat
 * the keywords of rows 8 to 12 and only their captions differ. Every lookup indexes the table
 * directly, so callers must pass 0..kParamCount-1; the group tests accept any int.
 */
#include "configurator/formats/param_table.h"

#include <algorithm>

namespace tarv::balvik {
namespace {

// One parameter: the text the console knows it by, its Russian caption, and the lowest firmware
// version, times 100, that answers it.
struct Row {
  // Sent to the console as it stands, an inner space included, as in "PARAM_ACTIVE 1".
  const char* keyword;
  // UTF-8 text shown to the user; the slot-2 rows are told apart from rows 8 to 12 only here.
  const char* caption;
  // 183 stands for 1.83 and 400 for 4.00; a device with a lower firmware version does not know the
  // parameter.
  std::uint16_t min_version;
};

// Indices 15 to 19 repeat the keywords of 8 to 12: the device answers them for SIM slot 2.
constexpr Row kRows[kParamCount] = {
    {"HARDNUM", "Серийный номер", 183},
    {"VER", "Версия прошивки", 183},
    {"DATE", "Дата", 183},
    {"TIME", "Время", 183},
    {"SW1", "Состояние переключателя 1", 183},
    {"SW2", "Состояние переключателя 2", 183},
    {"HARDWARE_ID", "ID TARV-5", 183},
    {"BALANCE", "Баланс", 183},
    {"PINCODE", "PIN-код", 183},
    {"GPRS_APN", "Точка доступа GPRS", 183},
    {"GPRS_LOGIN", "Имя пользователя", 183},
    {"GPRS_PASSWORD", "Пароль", 183},
    {"CUSD_BALANCE", "USD-запрос баланса", 183},
    {"ACTIVESIMCARD", "Активный слот СИМКАРТЫ", 400},
    {"CURRENTSIMCARD", "Текущий слот СИМКАРТЫ", 400},
    {"PINCODE", "PIN-код слот 2", 400},
    {"GPRS_APN", "Точка доступа GPRS слот 2", 400},
    {"GPRS_LOGIN", "Имя пользователя слот 2", 400},
    {"GPRS_PASSWORD", "Пароль слот 2", 400},
    {"CUSD_BALANCE", "USD-запрос баланса слот 2", 400},
    {"BROKER_IP", "IP брокера", 183},
    {"BROKER_PORT", "Порт брокера", 183},
    {"TEL_NUM", "Телефонный номер", 183},
    {"STARTTIME", "Начало рабочей зоны", 183},
    {"STOPTIME", "Конец рабочей зоны", 183},
    {"MODEM_DEST", "Порт назначения для MODEM", 183},
    {"ETHERNET_DEST", "Порт назначения для ETHERNET", 183},
    {"RS232_DEST", "Порт назначения для RS232", 183},
    {"RS485_DEST", "Порт назначения для RS485", 183},
    {"RS232_BAUD", "Скорость по умолчанию для RS232", 183},
    {"RS485_BAUD", "Скорость по умолчанию для RS485", 183},
    {"RS232_CON", "Разрешение консоли для RS232", 183},
    {"RS485_CON", "Разрешение консоли для RS485", 183},
    {"MODEM_CON", "Разрешение консоли для MODEM", 183},
    {"ETHERNET_CON", "Разрешение консоли для ETHERNET", 183},
    {"DRYSWITCH", "Текущее состояние сухих контактов", 183},
    {"SWITCHMODE", "Режим сухих контактов для версии 1.83", 183},
    {"SWITCHMASK", "Маска активности сухих контактов для версии 1.83", 183},
    {"ELOCAL_IP", "Статический IP для ETHERNET", 183},
    {"EMASK", "Маска сети для ETHERNET", 183},
    {"EGATEWAY", "Шлюз сети для ETHERNET", 183},
    {"EDYNAMIC_IP", "Режим динамического IP для ETHERNET", 183},
    {"EREMOTE_IP", "IP удаленного сервера для ETHERNET", 183},
    {"EREMOTE_PORT", "порт удаленного сервера для ETHERNET", 183},
    {"INTERNAL_PORT", "порт внутреннего сервера для MODEM", 183},
    {"CUSDREQ", "Запрос баланса", 200},
    {"TESTSRV", "Проверка жизнеспособности СЕРВЕРА", 200},
    {"DIFFINTIP", "Различие внутреннего и внешнего IP СЕРВЕРА", 200},
    {"SILENCETIME", "Пороговое время тишины по портам RS23 и RS485, мин", 200},
    {"RS485_PARITY", "Четность по порту RS485", 200},
    {"RS232_PARITY", "Четность по порту RS232", 200},
    {"PARAM_ACTIVE 1", "Активность сухого контакта 1", 200},
    {"PARAM_TYPE 1", "Тип (СК1)", 200},
    {"PARAM_MODE 1", "Режим уведомлений (СК1)", 200},
    {"PARAM_MESSAGE 1", "Сообщение по изменению (СК1)", 200},
    {"PARAM_SENDSMS 1", "Необходимость посылки СМС (СК1)", 200},
    {"PARAM_TELNUM 1", "Телефонный номер (СК1)", 200},
    {"PARAM_VAL 1", "Значение (СК1)", 200},
    {"PARAM_STATE 1", "Состояние (СК1)", 200},
    {"PARAM_PERIOD 1", "Период опроса DS18xx (СК1)", 200},
    {"PARAM_MAX 1", "Максимум (СК1)", 200},
    {"PARAM_MIN 1", "Минимум (СК1)", 200},
    {"PARAM_LINK 1", "Связный параметр (СК1)", 305},
    {"PARAM_ACTIVE 2", "Активность сухого контакта 2", 200},
    {"PARAM_TYPE 2", "Тип (СК2)", 200},
    {"PARAM_MODE 2", "Режим уведомлений (СК2)", 200},
    {"PARAM_MESSAGE 2", "Сообщение по изменению (СК2)", 200},
    {"PARAM_SENDSMS 2", "Необходимость посылки СМС (СК2)", 200},
    {"PARAM_TELNUM 2", "Телефонный номер (СК2)", 200},
    {"PARAM_VAL 2", "Значение (СК2)", 200},
    {"PARAM_STATE 2", "Состояние (СК2)", 200},
    {"PARAM_PERIOD 2", "Период опроса DS18xx (СК2)", 200},
    {"PARAM_MAX 2", "Максимум (СК2)", 200},
    {"PARAM_MIN 2", "Минимум (СК2)", 200},
    {"PARAM_LINK 2", "Связный параметр (СК2)", 305},
    {"PARAM_ACTIVE 3", "Активность сухого контакта 3", 200},
    {"PARAM_TYPE 3", "Тип (СК3)", 200},
    {"PARAM_MODE 3", "Режим уведомлений (СК3)", 200},
    {"PARAM_MESSAGE 3", "Сообщение по изменению (СК3)", 200},
    {"PARAM_SENDSMS 3", "Необходимость посылки СМС (СК3)", 200},
    {"PARAM_TELNUM 3", "Телефонный номер (СК3)", 200},
    {"PARAM_VAL 3", "Значение (СК3)", 200},
    {"PARAM_STATE 3", "Состояние (СК3)", 200},
    {"PARAM_PERIOD 3", "Период опроса DS18xx (СК3)", 200},
    {"PARAM_MAX 3", "Максимум (СК3)", 200},
    {"PARAM_MIN 3", "Минимум (СК3)", 200},
    {"PARAM_LINK 3", "Связный параметр (СК3)", 305},
    {"PARAM_ACTIVE 4", "Активность сухого контакта 4", 200},
    {"PARAM_TYPE 4", "Тип (СК4)", 200},
    {"PARAM_MODE 4", "Режим уведомлений (СК4)", 200},
    {"PARAM_MESSAGE 4", "Сообщение по изменению (СК4)", 200},
    {"PARAM_SENDSMS 4", "Необходимость посылки СМС (СК4)", 200},
    {"PARAM_TELNUM 4", "Телефонный номер (СК4)", 200},
    {"PARAM_VAL 4", "Значение (СК4)", 200},
    {"PARAM_STATE 4", "Состояние (СК4)", 200},
    {"PARAM_PERIOD 4", "Период опроса DS18xx (СК4)", 200},
    {"PARAM_MAX 4", "Максимум (СК4)", 200},
    {"PARAM_MIN 4", "Минимум (СК4)", 200},
    {"PARAM_LINK 4", "Связный параметр (СК4)", 305},
    {"SCHEDULEMASK", "РАСПИСАНИЕ ЛИНИЙ УПРАВЛЕНИЯ", 305},
    {"COMMENTS", "Комментарий (место установки)", 305},
    {"ACTIVEPROFILE", "ТЕКУЩИЙ АКТИВНЫЙ ПРОФИЛЬ", 200},
    {"BATTERY_ACTIVE", "Активность контроля батарейного питания", 307},
    {"BATTERY_MESSAGE", "Сообщение по изменению батарейного питания", 307},
    {"BATTERY_MODE", "Режим уведомления смены батарейного питания", 307},
    {"BATTERY_TELNUM", "Телефонный номер уведомления изменения состояния", 307},
    {"CALLGATE", "Режим CALLGATE", 322},
    {"USB_DEST", "Порт назначения пакетов с USB порта", 322},
};

// Linear search over one group array; N is deduced from the array, so one template serves every
// group size.
template <std::size_t N>
bool Contains(const std::array<int, N>& group, int i) {
  // An index that is not in the group, negative or too large included, gives false.
  return std::find(group.begin(), group.end(), i) != group.end();
}

}  // namespace

// No range check: i must lie in 0..107, and for 15..19 the same keyword as for 8..12 comes back.
const char* ParamNames(int i) { return kRows[i].keyword; }
// Same precondition as ParamNames; the captions of 15..19 carry the slot-2 suffix.
const char* ParamCaptions(int i) { return kRows[i].caption; }
// For example ParamMinVersion(13) is 400, so ACTIVESIMCARD is only answered from firmware 4.00 on.
std::uint16_t ParamMinVersion(int i) { return kRows[i].min_version; }

// True for VER, SW1, SW2, BALANCE and DRYSWITCH, indices 1, 4, 5, 7 and 35; any other index, one
// out of range too, gives false.
bool IsReadOnlyParam(int i) { return Contains(ReadOnlyParams, i); }
// True for TEL_NUM, SWITCHMODE and SWITCHMASK, indices 22, 36 and 37; their rows give 183 as the
// lowest version, and this group adds that only 1.83 has them.
bool IsOld183Param(int i) { return Contains(Old183Params, i); }

}  // namespace tarv::balvik
