/*
 * Looks up a player message by index; interface languages 0, 3, 4 and 7 select their own lists,
 * others use 501.
 */
#include "player/view/player_messages.h"

#include "foundation/resources/language.h"

const char* GetPlayerMessageString(int16_t index) {
  int16_t list = 501;
  switch (GetInterfaceLanguage()) {
    case 0: list = 500; break;
    case 3: list = 502; break;
    case 4: list = 503; break;
    case 7: list = 504; break;
    default: break;
  }
  return GetListString(list, index);
}
