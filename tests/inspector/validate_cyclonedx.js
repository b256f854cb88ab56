// Validates each FILE as a CycloneDX 1.5 JSON document with the CycloneDX
// project's own JavaScript library (its strict JSON schema validator). Prints
// "FILE: valid" or the validator's errors for each; exits 0 when all are
// valid, 1 otherwise.
// Usage: node validate_cyclonedx.js MODULES_DIR FILE...
'use strict'
const fs = require('node:fs')
const path = require('node:path')

const [modules, ...files] = process.argv.slice(2)
const CDX = require(path.join(path.resolve(modules), 'node_modules', '@cyclonedx', 'cyclonedx-library'))

async function main () {
  // The schema version as the library names it: "1.5".
  const validator = new CDX.Validation.JsonStrictValidator('1.5')
  let status = 0
  for (const file of files) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'))
    if (errors === null) {
      console.log(`${file}: valid`)
    } else {
      console.log(`${file}: invalid: ${JSON.stringify(errors)}`)
      status = 1
    }
  }
  return status
}

main().then((status) => { process.exitCode = status }, (error) => {
  console.log(`cannot validate: ${error}`)
  process.exitCode = 1
})
