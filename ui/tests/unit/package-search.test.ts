import { describe, expect, it } from 'vitest';
import { getDashboardPack } from '@/i18n';
import { catalogPackages, findCatalogPackage, isPresetTemplateId, pickLocalizedText } from '@/packages/catalog';
import {
  catalogEntryToPackageInfo,
  filterSearchResults,
  isValidPackageName,
  resultForEnter,
  searchCatalog,
} from '@/packages/package-search';
import { templatePackageRows } from '@/right-pane/template-packages';

const english = getDashboardPack('en-US');
const details = english.conda_templates.packagesDetails;

describe('the catalogue copy', () => {
  it('holds the shared list, with the pip-only packages from PyPI', () => {
    expect(catalogPackages).toHaveLength(59);
    expect(catalogPackages.filter(({ source }) => source === 'pypi').map(({ name }) => name)).toEqual([
      'forge3d',
      'pytorch',
    ]);
    expect(findCatalogPackage(' GDAL ')?.name).toBe('gdal');
    expect(findCatalogPackage('libgdal')).toBeNull();
    expect(['geospatial', 'climateScience', 'remoteSensing', 'custom-1'].map(isPresetTemplateId)).toEqual([
      true,
      true,
      true,
      false,
    ]);
  });

  it('translates its categories in every language pack', () => {
    expect(getDashboardPack('fr-FR').conda_templates.packagesDetails.categories.rasterCloud).toBe(
      'Raster et cloud de télédétection',
    );
    expect(details.descriptions.gdal).toBe('Geospatial foundation for reading/writing 100+ formats');
  });
});

describe('pickLocalizedText', () => {
  const all = { 'zh-CN': '中', 'en-US': 'en', 'zh-HK': '港', 'es-ES': 'es', 'fr-FR': 'fr' };
  it.each([
    [all, 'fr-FR', 'fr'],
    [all, undefined, '中'],
    [{ ...all, 'fr-FR': '  ' }, 'fr-FR', '中'],
    [{ 'en-US': ' en ', 'es-ES': 'es' }, 'de-DE', 'en'],
    [{ 'es-ES': 'es', 'fr-FR': 'fr' }, 'zh-HK', 'es'],
    [{ 'fr-FR': 'fr' }, 'en-US', 'fr'],
    [{ 'en-US': 7 }, 'en-US', ''],
    [null, 'en-US', ''],
  ])('of %j in %s is %j', (texts, language, text) => {
    expect(pickLocalizedText(texts, language)).toBe(text);
  });
});

it('turns a catalogue entry into a search result described in the interface language', () => {
  const entry = findCatalogPackage('h3')!;
  expect(catalogEntryToPackageInfo(entry, details, 'en-US')).toEqual({
    name: 'h3',
    categoryId: 'vectorGis',
    category: 'Vector & GIS basics',
    sizeMb: 1.5,
    sizeBytes: 1572864,
    description: entry.description['en-US'],
    license: 'Apache-2.0',
    source: 'conda',
    recommended: true,
    confirmed: true,
  });
  const bare = { ...entry, categoryId: 'new', sizeMb: Number.NaN, license: '', description: {} };
  expect(catalogEntryToPackageInfo(bare, details)).toMatchObject({
    category: 'new',
    sizeMb: 0,
    sizeBytes: 0,
    description: 'No description yet',
    license: '—',
  });
});

describe('package names', () => {
  it.each([
    ['gdal', true],
    [' pystac-client ', true],
    ['rio_cogeo.2', true],
    ['a'.repeat(64), true],
    ['a'.repeat(65), false],
    ['', false],
    ['gdal;', false],
    ['gd..al', false],
    ['-gdal', false],
    ['.gdal', false],
    ['gdal rasterio', false],
    ['gdal>=3', false],
    [null, false],
  ])('%j is valid: %s', (name, valid) => {
    expect(isValidPackageName(name)).toBe(valid);
  });
});

describe('searches', () => {
  it('find catalogue names containing the text, without the chosen ones', () => {
    const names = (query: string, excludeNames: string[] = []) =>
      searchCatalog(query, { excludeNames, texts: details }).map(({ name }) => name);
    expect(names('GEO')).toEqual(['geopandas', 'geoviews', 'geoplot', 'rio-cogeo', 'samgeo']);
    expect(names(' geo', [' GeoPandas ', 'samgeo'])).toEqual(['geoviews', 'geoplot', 'rio-cogeo']);
    expect([names(''), names('geo;'), names('zzz')]).toEqual([[], [], []]);
  });

  it('keep only named, valid, new, confirmed results, once each', () => {
    const results = [
      { name: 'gdal', confirmed: true },
      { name: ' GDAL ', confirmed: true },
      { name: 'numpy', confirmed: false },
      { name: 'xarray' },
      { name: 'bad;name' },
      { name: '' },
      { name: 'pyproj' },
      null,
    ];
    expect(filterSearchResults<{ name: string }>(results, ['PyProj']).map(({ name }) => name)).toEqual([
      'gdal',
      'xarray',
    ]);
    expect(filterSearchResults('not a list')).toEqual([]);
  });

  it.each([
    ['GDAL', ['gdal', 'gdal-async'], 'gdal'],
    ['gdal', ['gdal-async'], 'gdal-async'],
    ['gda', ['gdal', 'gdal-async'], null],
    ['gda', [], null],
  ])('Enter with %j among %j chooses %j', (text, names, chosen) => {
    expect(
      resultForEnter(
        names.map((name) => ({ name })),
        text,
      )?.name ?? null,
    ).toBe(chosen);
  });
});

describe("a template's package rows", () => {
  const record = (fields: object) => ({ name: 'gdal', categoryId: 'vectorGis', ...fields });
  it.each([
    ['the catalogue text for the name', record({ description: 'own' }), english, details.descriptions.gdal],
    ['the record text when the catalogue has none', record({ name: 'libgdal', description: 'own' }), english, 'own'],
    [
      'the catalogue text in the interface language',
      record({}),
      getDashboardPack('fr-FR'),
      'Socle géospatial pour lire et écrire plus de 100 formats',
    ],
    ['"no description" without any text', record({ name: 'libgdal', description: ' ' }), english, 'No description yet'],
  ])('describe a package by %s', (_, entry, pack, description) => {
    expect(templatePackageRows([entry], pack)[0]!.description).toBe(description);
  });

  it('fill missing fields, and keep a plain name as a row', () => {
    const rows = templatePackageRows(
      [{ name: ' ', categoryId: 'x', category: 'Other', sizeMb: 2 }, { sizeBytes: 5, license: 'MIT' }, 'rasterio'],
      english,
    );
    expect(rows).toEqual([
      {
        key: '—-0',
        name: '—',
        category: 'Other',
        channel: 'conda-forge',
        description: 'No description yet',
        license: '—',
        sizeBytes: 2097152,
      },
      {
        key: '—-1',
        name: '—',
        category: '—',
        channel: 'conda-forge',
        description: 'No description yet',
        license: 'MIT',
        sizeBytes: 5,
      },
      {
        key: 'rasterio-2',
        name: 'rasterio',
        category: '—',
        channel: 'conda-forge',
        description: '—',
        license: '—',
        sizeBytes: 0,
      },
    ]);
  });
});
