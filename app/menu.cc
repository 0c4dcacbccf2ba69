/*
 * Drives the whole session: the kit is started, the data file bound and the store chosen once,
 * before the loop, since the commands called from it rely on them. Each turn redraws the menu,
 * waits for one accepted key and runs its command to the end.
 */
#include "app/menu.h"

#include "app/commands.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/record/data_file.h"
#include "data/store/store.h"
#include "text/cp866.h"
#include "vermola/version.h"

namespace {

constexpr KeySet kMenuKeys = {27, '0', '1', '2', '3', '4', '5'};
constexpr std::string_view kGoodBye = "Good bye";

void ShowMenu() {
  ClearScreen();
  WriteLine("Vermola " VERMOLA_VERSION ": база данных абитуриентов"_cp866);
  WriteLineEnd();
  WriteLine("--- Основное меню ---"_cp866);
  WriteLineEnd();
  WriteLine("1. Просмотреть базу"_cp866);
  WriteLine("2. Добавить запись"_cp866);
  WriteLine("3. Удалить запись"_cp866);
  WriteLine("4. Просмотреть запись"_cp866);
  WriteLine("5. Вывести в файл"_cp866);
  WriteLine("0. Закончить работу"_cp866);
}

}  // namespace

void MainMenu() {
  StartKit();
  BindDataFile();
  ChooseStore(DatabaseOfEnvironment(), "vermola");
  for (;;) {
    ShowMenu();
    switch (ReadKeyIn(kMenuKeys)) {
      case '1':
        BrowseCommand();
        break;
      case '2':
        AddCommand();
        break;
      case '3':
        DeleteCommand();
        break;
      case '4':
        ViewCommand();
        break;
      case '5':
        ExportCommand();
        break;
      // The switch sees just the keys in kMenuKeys, so a key added there without a case of its own
      // would end the program.
      default:  // Esc or 0
        ClearScreen();
        WriteLine(kGoodBye);
        EndProgram(0, kGoodBye);
    }
    // Without this pause ShowMenu would clear the command's last output before it could be read.
    PressAnyKey();
  }
}
