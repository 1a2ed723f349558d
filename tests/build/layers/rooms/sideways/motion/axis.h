// A fixture of the rooms check: motion/'s own header.
#pragma once
