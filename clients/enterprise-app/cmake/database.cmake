# Pull the whole SQL engine into the executable even before anything calls it,
# so that its C interface is exported (ENABLE_EXPORTS) for loaded modules.
target_link_options(korvo-enterprise PRIVATE "LINKER:--undefined=sqlite3_key_v2")
