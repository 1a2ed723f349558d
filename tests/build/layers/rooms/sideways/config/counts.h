// A fixture of the rooms check: the lowest room.
#pragma once
