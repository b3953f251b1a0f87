// The program's version, as the banner, --version and every result record show it.
#pragma once

#define ZORFEL_VERSION "0.23-beta"
