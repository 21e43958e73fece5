#pragma once
// The run: the shell's own files include it, no page nor feature does.
