/*
 * Makes synthetic applicant records for benchmarks and writes them as a raw data file.
 * GenerateApplicants draws every random choice from one generator seeded by the options, builds
 * the texts in UTF-8 and stores them through Put, which converts them to CP866. WriteApplicants
 * then dumps the finished array as it lies in memory, so the file is simply the records one after
 * another.
 */
#include "bench/datagen.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/cp866.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
  // The only state: each draw advances it, so adding, removing or moving a draw changes what later
  // fields and records get from the same seed.
  uint64_t state;
  uint64_t Next() {
    // The state moves by an odd constant, so it passes through all 2^64 values before repeating,
    // and any seed will do, 0 included. The shifts and multiplications work on the copy z and
    // leave the state alone.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be 0, which would divide by zero. For the small ranges used here
  // the bias of the remainder is negligible.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // True for p of the 100 possible draws: with 55, the results 0 to 54 count as yes. 0 is never
  // true and 100 always is. One draw is spent whatever p is.
  bool Percent(int p) { return Below(100) < static_cast<uint32_t>(p); }
};

// The list's length is taken from its type, so entries can be added without touching a count. Each
// position is equally likely, which makes a repeated entry weigh more.
template <size_t N>
std::string_view Pick(Random* r, const std::string_view (&list)[N]) {
  return list[r->Below(N)];
}

// These lists are plain UTF-8, without the _cp866 suffix, because Put converts each finished text.
// The surnames are masculine forms; the feminine ending is added later.
constexpr std::string_view kSurnames[] = {
    "Иванов",    "Петров",      "Сидоров",   "Смирнов",    "Кузнецов",  "Попов",      "Васильев",
    "Соколов",   "Михайлов",    "Новиков",   "Фёдоров",    "Морозов",   "Волков",     "Алексеев",
    "Лебедев",   "Семёнов",     "Егоров",    "Павлов",     "Козлов",    "Степанов",   "Николаев",
    "Орлов",     "Андреев",     "Макаров",   "Никитин",    "Захаров",   "Зайцев",     "Соловьёв",
    "Борисов",   "Яковлев",     "Григорьев", "Романов",    "Воробьёв",  "Сергеев",    "Кузьмин",
    "Фролов",    "Александров", "Дмитриев",  "Королёв",    "Гусев",     "Киселёв",    "Ильин",
    "Максимов",  "Поляков",     "Сорокин",   "Виноградов", "Ковалёв",   "Белов",      "Медведев",
    "Антонов",   "Тарасов",     "Жуков",     "Баранов",    "Филиппов",  "Комаров",    "Давыдов",
    "Беляев",    "Герасимов",   "Богданов",  "Осипов",     "Матвеев",   "Титов",      "Марков",
    "Миронов",   "Крылов",      "Куликов",   "Карпов",     "Власов",    "Мельников",  "Денисов",
    "Гаврилов",  "Тихонов",     "Казаков",   "Афанасьев",  "Данилов",   "Савельев",   "Тимофеев",
    "Фомин",     "Чернов",      "Абрамов",   "Мартынов",   "Ефимов",    "Федотов",    "Щербаков",
    "Назаров",   "Калинин",     "Исаев",     "Чернышёв",   "Быков",     "Маслов",     "Родионов",
    "Коновалов", "Лазарев",     "Воронин",   "Климов",     "Филатов",   "Пономарёв",  "Голубев",
    "Кудрявцев", "Прохоров",    "Наумов",    "Потапов",    "Журавлёв",  "Овчинников", "Трофимов",
    "Леонов",    "Соболев",     "Ермаков",   "Колесников", "Гончаров",  "Емельянов",  "Никифоров",
    "Грачёв",    "Котов",       "Гришин",    "Ефремов",    "Архипов",   "Громов",     "Кириллов",
    "Малышев",   "Панов",       "Моисеев",   "Румянцев",   "Акимов",    "Кондратьев", "Бирюков",
    "Горбунов",  "Анисимов",    "Ерёмин",    "Тихомиров",  "Галкин",    "Лукьянов",   "Михеев",
    "Скворцов",  "Юдин",        "Белоусов",  "Нестеров",   "Симонов",   "Прокофьев",  "Харитонов",
    "Князев",    "Цветков",     "Левин",     "Митрофанов", "Воронцов",  "Зуев",       "Бондаренко",
    "Самойлов",  "Шевченко",    "Ткаченко",  "Коваленко",  "Кравченко", "Литвиненко", "Мороз",
};
// Surnames that take no feminine ending.
constexpr std::string_view kUnchanging[] = {"Шевченко",   "Ткаченко",   "Коваленко", "Кравченко",
                                            "Литвиненко", "Бондаренко", "Мороз"};
constexpr std::string_view kMaleNames[] = {
    "Александр", "Алексей", "Андрей",   "Антон",   "Артём",    "Борис",  "Вадим",
    "Василий",   "Виктор",  "Владимир", "Глеб",    "Григорий", "Денис",  "Дмитрий",
    "Евгений",   "Егор",    "Иван",     "Игорь",   "Илья",     "Кирилл", "Максим",
    "Матвей",    "Михаил",  "Никита",   "Николай", "Олег",     "Павел",  "Пётр",
    "Роман",     "Сергей",  "Степан",   "Тимур",   "Фёдор",    "Юрий",   "Ярослав"};
constexpr std::string_view kFemaleNames[] = {
    "Алина",  "Алла",   "Анастасия", "Анна",      "Валерия",   "Вера",    "Виктория", "Галина",
    "Дарья",  "Диана",  "Екатерина", "Елена",     "Елизавета", "Ирина",   "Кристина", "Ксения",
    "Лариса", "Любовь", "Людмила",   "Маргарита", "Марина",    "Мария",   "Надежда",  "Наталья",
    "Нина",   "Ольга",  "Полина",    "Светлана",  "София",     "Татьяна", "Ульяна",   "Юлия"};
// Fathers' names as the stems of patronymics: stem + "ович"/"овна" or "евич"/"евна".
struct Father {
  std::string_view male;
  std::string_view female;
};
// Both forms are stored whole, so one draw picks the father and the record's sex picks the form.
constexpr Father kFathers[] = {{"Александрович", "Александровна"},
                               {"Алексеевич", "Алексеевна"},
                               {"Андреевич", "Андреевна"},
                               {"Борисович", "Борисовна"},
                               {"Васильевич", "Васильевна"},
                               {"Викторович", "Викторовна"},
                               {"Владимирович", "Владимировна"},
                               {"Геннадьевич", "Геннадьевна"},
                               {"Дмитриевич", "Дмитриевна"},
                               {"Евгеньевич", "Евгеньевна"},
                               {"Иванович", "Ивановна"},
                               {"Игоревич", "Игоревна"},
                               {"Михайлович", "Михайловна"},
                               {"Николаевич", "Николаевна"},
                               {"Олегович", "Олеговна"},
                               {"Павлович", "Павловна"},
                               {"Петрович", "Петровна"},
                               {"Сергеевич", "Сергеевна"},
                               {"Юрьевич", "Юрьевна"},
                               {"Константинович", "Константиновна"}};
// The repeated entry is a weight: three of the seven positions make an ordinary school.
constexpr std::string_view kSchoolKinds[] = {"Школа", "Школа",   "Школа",   "Гимназия",
                                             "Лицей", "Колледж", "Техникум"};
constexpr std::string_view kTowns[] = {"Москва",   "Тверь",    "Тула",     "Калуга",
                                       "Рязань",   "Владимир", "Смоленск", "Ярославль",
                                       "Кострома", "Иваново",  "Орёл",     "Курск"};
constexpr std::string_view kStreets[] = {
    "Ленина",    "Гагарина", "Мира",       "Садовая",  "Пушкина",    "Советская",   "Лесная",
    "Школьная",  "Новая",    "Набережная", "Заречная", "Молодёжная", "Центральная", "Полевая",
    "Солнечная", "Кирова",   "Чехова",     "Победы",   "Московская", "Октябрьская"};
constexpr std::string_view kSpecialities[] = {
    "Физика",     "Математика", "Информатика",   "Химия",        "Биология", "История",
    "Филология",  "Экономика",  "Юриспруденция", "Журналистика", "Медицина", "Психология",
    "Социология", "Философия",  "Геология",      "Архитектура"};

// Compares bytes, so an entry of kUnchanging must be spelled exactly as in kSurnames, and the test
// must come before any ending is added.
bool IsUnchanging(std::string_view surname) {
  for (std::string_view s : kUnchanging) {
    if (s == surname) return true;
  }
  return false;
}

// Takes UTF-8 and converts before storing, so that the field holds CP866, where a Cyrillic letter
// takes one byte instead of two.
void Put(Applicant* a, TextField field, std::string_view utf8) {
  SetText(a, field, cp866::FromUtf8(utf8));
}

}  // namespace

std::vector<Applicant> GenerateApplicants(const GeneratorOptions& options) {
  Random r{options.seed};
  // The full size is set at once and never changes, so the reference a stays valid and earlier
  // records can be read back by index. A count of 0 returns an empty vector.
  std::vector<Applicant> records(options.count);
  for (uint32_t i = 0; i < options.count; ++i) {
    Applicant& a = records[i];
    // The bytes after each string's value go to the file as well; zeroing first gives them a fixed
    // content.
    std::memset(a.bytes, 0, sizeof(a.bytes));
    // Decided once per record, so that the surname's ending, the first name and the patronymic
    // agree.
    bool female = r.Percent(55);
    std::string_view surname = Pick(&r, kSurnames);
    std::string name(surname);
    // "Иванов" becomes "Иванова", while "Шевченко" stays as it is.
    if (female && !IsUnchanging(surname)) name += "а";
    const Father& father = kFathers[r.Below(std::size(kFathers))];

    // Below gives 0 to 65534, so the code runs from 1 to 65535: it fits 16 bits and is never 0.
    uint16_t code = static_cast<uint16_t>(1 + r.Below(65535));
    // A duplicate copies the code of some earlier record, which may itself be a copy. The i > 0
    // test must come first, since the first record has none to copy and Below(0) would divide by
    // zero. Codes can also coincide by chance when no duplicates are asked for.
    if (i > 0 && r.Percent(options.duplicate_percent)) code = GetNumber(records[r.Below(i)], Code);
    uint16_t birth = static_cast<uint16_t>(2000 + r.Below(9));
    // Finishing falls 17 to 19 years after birth: 2000 gives 2017 to 2019, and the latest birth
    // year, 2008, gives at most 2027.
    uint16_t fin = static_cast<uint16_t>(birth + 17 + r.Below(3));

    std::string school(Pick(&r, kSchoolKinds));
    // Builds a text such as "Школа № 57 г. Тверь", with school numbers from 1 to 150.
    school += " № " + std::to_string(1 + r.Below(150)) + " г. ";
    school += Pick(&r, kTowns);
    std::string address = "ул. " + std::string(Pick(&r, kStreets)) + ", " +
                          std::to_string(1 + r.Below(120)) + "-" + std::to_string(1 + r.Below(300));

    SetFlag(&a, Deleted, r.Percent(options.deleted_percent) ? 1 : 0);
    SetNumber(&a, Code, code);
    Put(&a, SecName, name);
    // Just one of the two lists is drawn from, so either sex costs one draw.
    Put(&a, FirstName, female ? Pick(&r, kFemaleNames) : Pick(&r, kMaleNames));
    Put(&a, Patronymic, female ? father.female : father.male);
    SetNumber(&a, Birth, birth);
    Put(&a, School, school);
    SetNumber(&a, Fin, fin);
    Put(&a, Address, address);
    SetFlag(&a, Medal, r.Percent(12) ? 1 : 0);
    Put(&a, Speciality, Pick(&r, kSpecialities));
  }
  return records;
}

// With replace an existing file is emptied first; without it an existing file makes the open fail,
// and false is returned with that file untouched.
bool WriteApplicants(const std::string& path, const std::vector<Applicant>& records, bool replace) {
  // "x": the file is created, never opened when it exists (O_EXCL).
  std::FILE* out = std::fopen(path.c_str(), replace ? "wb" : "wbx");
  if (out == nullptr) return false;
  // An empty vector skips the write and still succeeds, leaving an empty file. Otherwise one call
  // writes all records, which relies on an Applicant taking exactly kApplicantSize bytes in the
  // array.
  bool ok = records.empty() ||
            std::fwrite(records.data(), kApplicantSize, records.size(), out) == records.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, because buffered data may reach the system only then and a full disk can show up here.
  return std::fclose(out) == 0 && ok;
}
