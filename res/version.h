/* The version the program and its tool carry: the game version the upgrade brings an installation
   to. Read by the resource script (VERSIONINFO) and by upgrade-kit --version. */
#ifndef VARNHOLD_VERSION_H
#define VARNHOLD_VERSION_H

#define VARNHOLD_VERSION_NUMBERS 1,19,0,0
#define VARNHOLD_VERSION_TEXT    "1.19.0.0"
#define VARNHOLD_PRODUCT_NAME    "Varnhold Upgrade"

#endif
