#pragma once

#include <QString>

// Local folders and names of this workstation.
//
// DataFolder: the user's documents folder + "Tillora" + "/", unless the environment variable
// TILLORA_DATA_FOLDER names another folder (tests, and two workstations on one machine).
QString DataFolder();
// The computer's network name, unless TILLORA_COMPUTER_NAME gives another.
QString ComputerName();
