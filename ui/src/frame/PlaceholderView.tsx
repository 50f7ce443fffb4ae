// Each tab's body until its view is built.
const titles = { home: "Обзор подключения", locations: "Локации", logs: "Журнал", settings: "Настройки" } as const;

export function PlaceholderView({ view }: { view: keyof typeof titles }) {
  return (
    <section className="view-placeholder" aria-labelledby="view-title">
      <h1 id="view-title" className="view-placeholder__title">
        {titles[view]}
      </h1>
      <p className="view-placeholder__text">Этот раздел скоро появится.</p>
    </section>
  );
}
