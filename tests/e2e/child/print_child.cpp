// A client of the spooler service in a process of its own: prints cards on a printer that
// another process installed.
//   card_print_child <printer> <cards> <tag>
// Card n carries the magnetic track 2 text "<tag>0<n>", so that the printer's decoder can
// tell whose card each one is. Ends with 0 once every card went out, else 1.
#include <platform/clock.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cardprint.h"
#include "services.h"

int main(int argc, char **argv) {
  if (argc != 4 || !getenv(cardprint::kSpoolerSocketVariable)) {
    std::cerr << "usage: card_print_child <printer> <cards> <tag> (with CARD_SPOOLER_SOCKET set)\n";
    return 2;
  }
  const std::string name = argv[1];
  const int cards = atoi(argv[2]);
  const std::string tag = argv[3];
  if (cards < 1 || cards > 99 || tag.empty() || tag.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "card_print_child: cards 1..99 and a tag of digits\n";
    return 2;
  }
  // A test that started this shares its clock; alone, the language monitor's polls need not be waited for.
  if (!platform::ClockIsShared()) platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
  cardprint::CCardStation station;
  std::string why;
  if (!station.Use(std::u16string(name.begin(), name.end()), why)) {
    std::cerr << "card_print_child: " << why << "\n";
    return 1;
  }
  const cardprint::IMAGE card = cardprint::MakeSampleCard();
  for (int n = 1; n <= cards; ++n) {
    cardprint::CARD_OPTIONS options;
    cardprint::CARD_TEXT text;
    if (!cardprint::ParseCardText("0,0,10,~2" + tag + "0" + std::to_string(n), text, why)) {
      std::cerr << "card_print_child: " << why << "\n";
      return 1;
    }
    options.frontTexts.push_back(text);
    if (!station.PrintCard(options, card, nullptr, why)) {
      std::cerr << "card_print_child: card " << n << ": " << why << "\n";
      cardprint::EndDriverPrograms();
      return 1;
    }
  }
  cardprint::EndDriverPrograms();
  return 0;
}
