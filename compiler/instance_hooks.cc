/* Storage of the instance hooks; see instance_hooks.h. */
#include "compiler/instance_hooks.h"

InstanceDestroyHook g_instance_destroy_hook = nullptr;
InstanceMoveHook g_instance_move_hook = nullptr;
