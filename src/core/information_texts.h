#pragma once

#include <string_view>

namespace dualtask {

// The task information screen's texts for the participant, lines joined with CR LF. The exercise
// text speaks of thirty seconds whatever the exercise lasts: it is the lab's fixed wording.
inline constexpr std::string_view kExerciseInformationText =
    "Hierboven zie je een reeks van 4 cijfers die onthouden moeten worden voor de oefening.\r\n"
    "Als het zometeen getoonde cijfer behoort tot deze reeks van 4 cijfers, dan moet je op de "
    "groene knop drukken.\r\n"
    "Zo niet, dan moet je op de rode knop drukken.\r\n"
    "\r\n"
    "Gebruik de wijsvinger en middelvinger van de linkerhand om de knoppen te bedienen.\r\n"
    "\r\n"
    "Voordat de echte taak begint, mag je eerst 30 seconden oefenen.\r\n"
    "Na de 30 seconden wordt er een nieuw te onthouden reeks van 4 cijfers getoond.\r\n"
    "\r\n"
    "Klik op de Ok-knop om de oefentaak te starten.";

inline constexpr std::string_view kRealRunInformationText =
    "Dit was de oefening.\r\n"
    "\r\n"
    "Onthoud nu de bovenstaande nieuwe reeks van 4 getallen.\r\n"
    "\r\n"
    "Druk gelijktijdig op de Ok-knop en de Mobi-knop als je klaar bent\r\n"
    "om met de echte taak te beginnen.\r\n"
    "Succes!";

}  // namespace dualtask
