/* A minimal Lua runner built as i386 against Debian's liblua5.4-0:i386, so that the same Lua
 * programs run natively and as 32-bit code (emulated where the kernel runs no 32-bit code):
 * the ratio of the two is the emulation factor scripts/bench-languages reports. The few
 * functions it needs are declared here, as liblua5.4-dev exists for one architecture at a
 * time. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef struct lua_State lua_State;
lua_State* luaL_newstate(void);
void luaL_openlibs(lua_State* L);
int luaL_loadfilex(lua_State* L, const char* filename, const char* mode);
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, intptr_t ctx, void* k);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
void lua_close(lua_State* L);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s program.lua\n", argv[0]);
    return 2;
  }
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadfilex(L, argv[1], NULL) != 0 || lua_pcallk(L, 0, -1, 0, 0, NULL) != 0) {
    fprintf(stderr, "%s\n", lua_tolstring(L, -1, NULL));
    lua_close(L);
    return 1;
  }
  lua_close(L);
  return 0;
}
