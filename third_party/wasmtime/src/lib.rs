//! Re-exports the Wasmtime C API so that this crate's static library carries
//! every `wasm_*`, `wasi_*` and `wasmtime_*` symbol.
pub use wasmtime_c_api::*;
